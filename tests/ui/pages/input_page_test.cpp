// The Input page on a running board: live updates through the driver's notifications as sources
// are plugged, changed and unplugged on the model, and the states of the input choices.
#include <gtest/gtest.h>

#include <memory>

#include "sim/video/signal_source.h"
#include "tests/ui/support/page_fixture.h"
#include "ui/pages/input/input_labels.h"
#include "ui/pages/input/input_page.h"

namespace qn::test {
namespace {

using ui::Command;
using ui::InputPage;

class InputPageTest : public PageTest {
  protected:
    std::string Value(const char16_t* name) {
        const std::u16string* value = view_.ValueOf(InputPage::kStatusList, name);
        return value != nullptr ? Utf8(*value) : "(no row)";
    }
    void Plug(const sim::SignalTiming& timing) {
        ASSERT_TRUE(fn().ConnectSource(
            0,
            std::make_shared<sim::TestPatternSource>(
                timing, sim::SignalColour{sim::ColourFormat::Bt709, sim::QuantRange::Limited, 8})));
    }
    void SelectTab(int tab) {
        view_.TabSelect(InputPage::kTabs, tab);
        page_->OnNotify(InputPage::kTabs, ui::Notify::kTabSelectionChanged);
    }
    void Click(ui::ControlId box) {
        view_.UserToggle(box);
        page_->OnCommand(box, Command::kClicked);
    }
    void Choose(ui::ControlId combo, int index) {
        view_.UserSelect(combo, index);
        page_->OnCommand(combo, Command::kSelectionChanged);
    }
    std::string Selected(ui::ControlId combo) {
        return Utf8(view_.ComboItemText(combo, view_.ComboSelection(combo)));
    }
    uint32_t DriverVideoInput() {
        uint32_t code = 0;
        EXPECT_EQ(handler_->GetVideoInputSource(&code), ext::S_OK);
        return code;
    }
    bool DriverFlag(ext::HRESULT (ext::ICaptureExtension::*get)(ext::Flag*)) {
        ext::Flag on = 0;
        EXPECT_EQ((handler_->*get)(&on), ext::S_OK);
        return on != 0;
    }
};

TEST_F(InputPageTest, SignalChangesOnTheModelShowAtTheNextTicks) {
    Open("kauri");
    Show<InputPage>();
    ASSERT_EQ(view_.TabCount(InputPage::kTabs), 3);
    EXPECT_EQ(Utf8(view_.Find(InputPage::kTabs)->tabs[2]), "Input specific status");
    EXPECT_EQ(host_->TimerPeriod(ui::kPageTimerId), 100u);
    Run(500 * kMillisecond);
    EXPECT_EQ(ListText(InputPage::kStatusList), "Signal status=Not present\n");

    // Plugged: without ticks the page stays as it was; its timer brings the change.
    Plug(sim::SignalTiming::P1080(60));
    Advance(1000 * kMillisecond);
    EXPECT_EQ(ListText(InputPage::kStatusList), "Signal status=Not present\n");
    Run(200 * kMillisecond);
    EXPECT_EQ(Value(u"Signal status"), "Locked");
    // The rate is the driver's measurement of the model's clock, within a few hundredths.
    EXPECT_EQ(Value(u"Resolution").rfind("1920x1080p, 60.0", 0), 0u) << Value(u"Resolution");
    EXPECT_EQ(Value(u"Color format"), "YUV BT.709");

    // Changed to interlaced: the field rate.
    Plug(sim::SignalTiming::I1080(50));
    Run(1000 * kMillisecond);
    EXPECT_EQ(Value(u"Resolution").rfind("1920x1080i, 50.0", 0), 0u) << Value(u"Resolution");

    // The input-specific tab, filled when chosen and kept current.
    SelectTab(InputPage::kTabInputSpecific);
    EXPECT_EQ(Value(u"Mode"), "HDMI");
    EXPECT_EQ(Value(u"Timing - scanning format"), "Interlaced");
    EXPECT_EQ(Value(u"Timing - H active"), "1920 Pixels");
    Plug(sim::SignalTiming::P720(60));
    Run(1000 * kMillisecond);
    EXPECT_EQ(Value(u"Timing - scanning format"), "Progressive");
    EXPECT_EQ(Value(u"Timing - H active"), "1280 Pixels");

    // Unplugged.
    ASSERT_TRUE(fn().ConnectSource(0, nullptr));
    Run(1000 * kMillisecond);
    EXPECT_EQ(ListText(InputPage::kStatusList), "Signal status=Not present\n");
    SelectTab(InputPage::kTabVideo);
    EXPECT_EQ(ListText(InputPage::kStatusList), "Signal status=Not present\n");
}

TEST_F(InputPageTest, SeveralChangesBetweenTwoTicksMakeOneRefresh) {
    Open("kauri");
    Show<InputPage>();
    Run(500 * kMillisecond);
    const size_t before = transport_->sent.size();
    // Three status changes raised at once, as between two ticks.
    device().Notify(0, 0x20 | 0x40 | 0x10);
    device().Notify(0, 0x20);
    page_->OnTimer(ui::kPageTimerId);
    size_t statusReads = 0;
    size_t bitReads = 0;
    for (size_t i = before; i < transport_->sent.size(); ++i) {
        statusReads += transport_->sent[i].id == KSPROPERTY_CAPTURE_VIDEO_SIGNAL_STATUS;
        bitReads += transport_->sent[i].id == KSPROPERTY_CAPTURE_NOTIFY_STATUS;
        // Only the shown tab is read.
        EXPECT_NE(transport_->sent[i].id, KSPROPERTY_CAPTURE_AUDIO_SIGNAL_STATUS);
        EXPECT_NE(transport_->sent[i].id, KSPROPERTY_CAPTURE_INPUT_SPECIFIC_STATUS);
    }
    EXPECT_EQ(bitReads, 1u);
    EXPECT_EQ(statusReads, 1u);
    // A tick without a signalled event reads nothing.
    const size_t quiet = transport_->sent.size();
    page_->OnTimer(ui::kPageTimerId);
    EXPECT_EQ(transport_->sent.size(), quiet);
}

TEST_F(InputPageTest, ChoosingInputsScanningAndLinking) {
    Open("birch");
    Show<InputPage>();
    // Without a signal this board scans: the box is ticked, the list disabled and "Scanning"
    // leads it once the driver reports scanning.
    Run(500 * kMillisecond);
    ASSERT_TRUE(DriverFlag(&ext::ICaptureExtension::GetInputSourceScan));
    EXPECT_TRUE(view_.IsChecked(InputPage::kAutoScan));
    EXPECT_FALSE(view_.IsEnabled(InputPage::kVideoList));
    ASSERT_TRUE(DriverFlag(&ext::ICaptureExtension::GetInputSourceScanning));
    EXPECT_EQ(view_.ComboData(InputPage::kVideoList, 0), 0);
    EXPECT_EQ(Selected(InputPage::kVideoList), "Scanning");

    // Scanning off: the list is enabled, and "Scanning" goes at the scan-stop notification.
    Click(InputPage::kAutoScan);
    EXPECT_FALSE(DriverFlag(&ext::ICaptureExtension::GetInputSourceScan));
    EXPECT_TRUE(view_.IsEnabled(InputPage::kVideoList));
    Run(500 * kMillisecond);
    ASSERT_FALSE(DriverFlag(&ext::ICaptureExtension::GetInputSourceScanning));
    const int count = view_.ComboCount(InputPage::kVideoList);
    ASSERT_GE(count, 2);
    for (int i = 0; i < count; ++i)
        EXPECT_NE(view_.ComboData(InputPage::kVideoList, i), 0) << i;
    EXPECT_EQ(view_.ComboData(InputPage::kVideoList, view_.ComboSelection(InputPage::kVideoList)),
              DriverVideoInput());

    // Choosing the other input selects it on the driver, and the page follows.
    const int other = view_.ComboSelection(InputPage::kVideoList) == 0 ? 1 : 0;
    const auto code = static_cast<uint32_t>(view_.ComboData(InputPage::kVideoList, other));
    Choose(InputPage::kVideoList, other);
    EXPECT_EQ(DriverVideoInput(), code);
    Run(300 * kMillisecond);
    EXPECT_EQ(view_.ComboSelection(InputPage::kVideoList), other);
    EXPECT_EQ(Selected(InputPage::kVideoList), Utf8(ui::VideoInputLabel(code, [this](unsigned id) {
                  return host_->String(id, ui::Language::kEnglish);
              })));

    // Linking on disables the audio list; with scanning on again, it also shows "Scanning".
    const bool linked = view_.IsChecked(InputPage::kLinkWithVideo);
    if (linked)
        Click(InputPage::kLinkWithVideo);
    EXPECT_TRUE(view_.IsEnabled(InputPage::kAudioList));
    Click(InputPage::kLinkWithVideo);
    EXPECT_TRUE(DriverFlag(&ext::ICaptureExtension::GetAvInputSourceLink));
    EXPECT_FALSE(view_.IsEnabled(InputPage::kAudioList));
    Click(InputPage::kAutoScan);
    Run(500 * kMillisecond);
    ASSERT_TRUE(DriverFlag(&ext::ICaptureExtension::GetInputSourceScanning));
    EXPECT_EQ(Selected(InputPage::kVideoList), "Scanning");
    EXPECT_EQ(Selected(InputPage::kAudioList), "Scanning");
    // Unlinked while scanning: the audio list shows its input again at once.
    Click(InputPage::kLinkWithVideo);
    EXPECT_TRUE(view_.IsEnabled(InputPage::kAudioList));
    EXPECT_NE(view_.ComboData(InputPage::kAudioList, 0), 0);
    EXPECT_NE(Selected(InputPage::kAudioList), "Scanning");
}

TEST_F(InputPageTest, WithoutAnEventThePageStaysEmptyAndReleasesWhatItTook) {
    Open("kauri");
    auto page = std::make_unique<InputPage>();
    ASSERT_EQ(page->Bind(handler_), ext::S_OK);
    HeadlessPageHost host(client_);
    host.failEvents = true;
    page->Attach(view_, host);
    page->OnInitDialog();
    EXPECT_EQ(view_.ComboCount(InputPage::kVideoList), 0);
    EXPECT_EQ(view_.TabCount(InputPage::kTabs), 0);
    EXPECT_EQ(host.TimerPeriod(ui::kPageTimerId), 0u);
    page->OnTimer(ui::kPageTimerId);
    page->OnDestroy();

    // A page shown and closed unregisters its subscription and closes its event.
    Show<InputPage>();
    EXPECT_EQ(host_->OpenEvents(), 1u);
    Close();
    EXPECT_EQ(host_->OpenEvents(), 0u);
    bool unregistered = false;
    for (const TestTransport::Sent& sent : transport_->sent)
        unregistered |= sent.id == KSPROPERTY_CAPTURE_NOTIFY_UNREGISTER;
    EXPECT_TRUE(unregistered);
}

}  // namespace
}  // namespace qn::test
