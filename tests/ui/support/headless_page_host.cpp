/*
 * Stands in for a window system by keeping message texts, timer periods and event handles in
 * containers. Timers never fire by themselves; a test reads the period and ticks the page. Events
 * come from the client, so the client must outlive the host, whose destructor closes those still
 * open.
 */
#include "tests/ui/support/headless_page_host.h"

#include <algorithm>

#include "ui/pages/strings/string_table.h"

namespace qn::test {

HeadlessPageHost::~HeadlessPageHost() {
    for (plat::ks::client::Handle event : events_)
        client_.CloseEvent(event);
}

std::u16string HeadlessPageHost::String(unsigned id, ui::Language language) const {
    const char16_t* text = ui::FindString(id, language);
    return text != nullptr ? std::u16string(text) : std::u16string();
}

ui::IPageHost::Answer HeadlessPageHost::MessageBox(std::u16string_view text, std::u16string_view,
                                                   MessageKind kind) {
    messages.emplace_back(text);
    return kind == MessageKind::kQuestion ? Answer::kYes : Answer::kOk;
}

// Returns false and leaves the path untouched, as the save dialog below does.
bool HeadlessPageHost::OpenFileDialog(std::u16string_view, std::u16string*) {
    return false;
}

bool HeadlessPageHost::SaveFileDialog(std::u16string_view, std::u16string*) {
    return false;
}

bool HeadlessPageHost::SetTimer(unsigned id, unsigned milliseconds) {
    timers_[id] = milliseconds;
    return true;
}

void HeadlessPageHost::KillTimer(unsigned id) {
    timers_.erase(id);
}

unsigned HeadlessPageHost::TimerPeriod(unsigned id) const {
    const auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second;
}

ui::EventHandle HeadlessPageHost::CreateEvent() {
    plat::ks::client::Handle event = 0;
    // The forced failure is tested first, so the client is not called. Failure returns 0 and
    // records no handle.
    if (failEvents || !NT_SUCCESS(client_.CreateEvent(true, &event)))
        return 0;
    events_.push_back(event);
    return event;
}

bool HeadlessPageHost::TestEvent(ui::EventHandle event) {
    // A timeout of 0 makes this a poll.
    return client_.WaitEvent(event, 0) == STATUS_SUCCESS;
}

void HeadlessPageHost::CloseEvent(ui::EventHandle event) {
    // Handles not in the list are ignored, so closing one twice has no effect.
    const auto it = std::find(events_.begin(), events_.end(), event);
    if (it != events_.end()) {
        client_.CloseEvent(event);
        events_.erase(it);
    }
}

}  // namespace qn::test
