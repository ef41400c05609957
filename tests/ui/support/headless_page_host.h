// A page host without windows: strings from the module's tables, message boxes and file dialogs
// recorded and answered as the test says, window timers recorded for the test to tick, and
// notification events made through the client API (so the driver signals them).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ks/client/client.h"
#include "ui/pages/framework/page_host.h"

namespace qn::test {

class HeadlessPageHost : public ui::IPageHost {
  public:
    explicit HeadlessPageHost(const plat::ks::client::Client& client,
                              ui::Language language = ui::Language::kEnglish)
        : client_(client), language_(language) {}
    ~HeadlessPageHost() override;

    ui::Language UserLanguage() const override { return language_; }
    std::u16string String(unsigned id, ui::Language language) const override;
    Answer MessageBox(std::u16string_view text, std::u16string_view caption,
                      MessageKind kind) override;
    bool OpenFileDialog(std::u16string_view filter, std::u16string* path) override;
    bool SaveFileDialog(std::u16string_view filter, std::u16string* path) override;
    bool SetTimer(unsigned id, unsigned milliseconds) override;
    void KillTimer(unsigned id) override;
    ui::EventHandle CreateEvent() override;
    bool TestEvent(ui::EventHandle event) override;
    void CloseEvent(ui::EventHandle event) override;

    // The period of a running timer, 0 when it does not run.
    unsigned TimerPeriod(unsigned id) const;
    std::vector<std::u16string> messages;  // texts of the message boxes shown
    bool failEvents = false;               // CreateEvent fails
    size_t OpenEvents() const { return events_.size(); }

  private:
    const plat::ks::client::Client& client_;
    ui::Language language_;
    std::map<unsigned, unsigned> timers_;
    std::vector<plat::ks::client::Handle> events_;
};

}  // namespace qn::test
