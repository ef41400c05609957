// A page shown headlessly on a whole system: the board model with the driver, a channel's filter
// opened through the client API, the interface handler on it, a page bound to the handler in an
// in-memory dialog, and the page's window timer ticked as simulated time passes.
#pragma once

#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "tests/driver/core/device/device_fixture.h"
#include "tests/ui/support/headless_page_host.h"
#include "tests/ui/support/utf8_text.h"
#include "ui/handler/capture_extension_handler.h"
#include "ui/pages/framework/property_page.h"
#include "ui/pages/headless/memory_dialog_view.h"

namespace qn::test {

// The client API's filter, with requests counted and chosen items made to fail.
class TestTransport : public ui::FilterTransport {
  public:
    TestTransport(const plat::ks::client::Client& client, plat::ks::client::Handle filter)
        : inner_(client, filter) {}
    NTSTATUS Property(const void* property, size_t propertyLength, void* data, size_t dataLength,
                      ULONG* returned) override;

    struct Sent {
        GUID set;
        ULONG id;
        ULONG kind;
    };
    std::vector<Sent> sent;
    std::set<ULONG> failing;  // item ids answered with STATUS_DEVICE_NOT_READY

  private:
    ui::ClientFilterTransport inner_;
};

class PageTest : public DeviceTest {
  protected:
    void TearDown() override;

    // Starts `board` and opens its first channel's video (or audio) capture filter.
    void Open(std::string_view board, bool audioFilter = false,
              const qn::system::SystemOptions& options = {});
    // Makes a page of type P (the fixture owns it), binds it to the filter and, when that
    // succeeds, shows it (the dialog's initialisation). `bound` receives the bind result.
    template <typename P>
    P& Show(ui::Language language = ui::Language::kEnglish, ext::HRESULT* bound = nullptr) {
        auto page = std::make_unique<P>();
        P& made = *page;
        const ext::HRESULT result = Show(std::move(page), language);
        if (bound != nullptr)
            *bound = result;
        return made;
    }
    // Lets `duration` of simulated time pass, ticking the page's timer at its period.
    void Run(int64_t duration);
    // Closes the page's dialog.
    void Close();
    // The rows of a list as "name=value" lines.
    std::string ListText(ui::ControlId list) const;

    ui::MemoryDialogView view_;
    plat::ks::client::Client client_{plat::ks::client::Caller::User};
    std::unique_ptr<HeadlessPageHost> host_;
    plat::ks::client::Handle filter_ = 0;
    std::unique_ptr<TestTransport> transport_;
    ui::CaptureExtensionHandler* handler_ = nullptr;
    std::unique_ptr<ui::PropertyPage> page_;
    bool shown_ = false;

  private:
    ext::HRESULT Show(std::unique_ptr<ui::PropertyPage> page, ui::Language language);
};

}  // namespace qn::test
