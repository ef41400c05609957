/*
 * Runs a property page against a started system without a window. Open must come first, since it
 * makes the client's filter, the transport and the handler that Show binds a page to. Run then
 * moves simulated time and ticks the page, and TearDown takes everything apart in reverse.
 */
#include "tests/ui/support/page_fixture.h"

#include <cstring>

#include "platform/ks/media_video.h"
#include "tests/driver/core/filters/filter_fixture.h"

namespace qn::test {

NTSTATUS TestTransport::Property(const void* property, size_t propertyLength, void* data,
                                 size_t dataLength, ULONG* returned) {
    // A request too short for a header is recorded with zeros.
    KSPROPERTY header{};
    if (propertyLength >= sizeof header)
        std::memcpy(&header, property, sizeof header);
    // Requests are recorded before the failure check, so those made to fail are counted too.
    sent.push_back({header.Set, header.Id, header.Flags});
    if (failing.count(header.Id) != 0)
        return STATUS_DEVICE_NOT_READY;
    return inner_.Property(property, propertyLength, data, dataLength, returned);
}

void PageTest::Open(std::string_view board, bool audioFilter,
                    const qn::system::SystemOptions& options) {
    ASSERT_NE(Make(board, options), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    const auto filters = Interfaces(audioFilter ? KSCATEGORY_AUDIO : KSCATEGORY_VIDEO);
    ASSERT_FALSE(filters.empty());
    ASSERT_EQ(client_.OpenFilter(filters[0].link, &filter_), STATUS_SUCCESS);
    transport_ = std::make_unique<TestTransport>(client_, filter_);
    handler_ = ui::CaptureExtensionHandler::Create(*transport_);
    host_ = std::make_unique<HeadlessPageHost>(client_);
}

ext::HRESULT PageTest::Show(std::unique_ptr<ui::PropertyPage> page, ui::Language language) {
    // The old page must get its OnDestroy while the host and view it was attached to still exist;
    // both are replaced next.
    if (page_ != nullptr && shown_)
        Close();
    host_ = std::make_unique<HeadlessPageHost>(client_, language);
    view_ = ui::MemoryDialogView();
    page_ = std::move(page);
    const ext::HRESULT bound = page_->Bind(handler_);
    // A page that fails to bind stays owned but is never attached or shown.
    if (ext::Failed(bound))
        return bound;
    page_->Attach(view_, *host_);
    page_->OnInitDialog();
    shown_ = true;
    return bound;
}

void PageTest::Run(int64_t duration) {
    const unsigned period = shown_ ? host_->TimerPeriod(ui::kPageTimerId) : 0;
    if (period == 0) {
        Advance(duration);
        return;
    }
    const int64_t step = int64_t{period} * kMillisecond;
    // Time moves in whole periods, so the duration is rounded up: 1200 ms with a 500 ms timer
    // passes 1500 ms and ticks three times.
    for (int64_t passed = 0; passed < duration; passed += step) {
        Advance(step);
        page_->OnTimer(ui::kPageTimerId);
    }
}

void PageTest::Close() {
    if (!shown_)
        return;
    page_->OnDestroy();
    host_->KillTimer(ui::kPageTimerId);
    shown_ = false;
}

std::string PageTest::ListText(ui::ControlId list) const {
    std::string text;
    for (int row = 0; row < view_.ListRowCount(list); ++row)
        text +=
            Utf8(view_.ListCell(list, row, 0)) + "=" + Utf8(view_.ListCell(list, row, 1)) + "\n";
    return text;
}

void PageTest::TearDown() {
    // The page goes before its host, and the handler is released before the filter it talks to is
    // closed.
    Close();
    page_.reset();
    host_.reset();
    if (handler_ != nullptr)
        handler_->Release();
    handler_ = nullptr;
    if (filter_ != 0) {
        EXPECT_EQ(client_.Close(filter_), STATUS_SUCCESS);
    }
    filter_ = 0;
    DeviceTest::TearDown();
}

}  // namespace qn::test
