// The Info page on a running board: what the driver reports, in the order and formats of the
// page, and the core temperature kept current by the page's timer.
#include <gtest/gtest.h>

#include "sim/board.h"
#include "tests/ui/support/page_fixture.h"
#include "ui/pages/info/info_page.h"

namespace qn::test {
namespace {

using ui::InfoPage;

class InfoPageTest : public PageTest {
  protected:
    std::string Value(const char16_t* name) {
        const std::u16string* value = view_.ValueOf(InfoPage::kList, name);
        return value != nullptr ? Utf8(*value) : "(no row)";
    }
    // Raw sensor values of the board model for a temperature in tenths of a degree.
    static int32_t RawFor(int32_t tenths) {
        // The sensor's scale (raw * 5040 / 4096 - 273.0 degrees), inverted and rounded up.
        return static_cast<int32_t>(((int64_t{tenths} + 2730) * 4096 + 5039) / 5040);
    }
};

TEST_F(InfoPageTest, ShowsTheDeviceInItsRowsAndFormats) {
    Open("kauri");
    InfoPage& page = Show<InfoPage>();
    ASSERT_EQ(view_.ListRowCount(InfoPage::kList), 20);
    const char* names[] = {
        "Family name",          "Product name",          "Firmware name",
        "Serial number",        "Hardware version",      "Firmware version",
        "Driver version",       "Board index",           "Channel index",
        "Device instance ID",   "PCIe address",          "PCIe speed",
        "PCIe width",           "PCIe max payload size", "PCIe max read request size",
        "Total memory size",    "Free memory size",      "Max input dimension",
        "Max output dimension", "Core temperature"};
    for (int row = 0; row < 20; ++row) {
        EXPECT_EQ(Utf8(view_.ListCell(InfoPage::kList, row, 0)), names[row]);
        // No read failed and nothing failed to format.
        EXPECT_NE(Utf8(view_.ListCell(InfoPage::kList, row, 1)), "Error") << names[row];
    }
    EXPECT_EQ(page.TemperatureRow(), 19);
    EXPECT_EQ(Value(u"Driver version"), "1.3.3999");
    EXPECT_EQ(Value(u"Board index"), "0");
    EXPECT_EQ(Value(u"Channel index"), "0");
    EXPECT_EQ(Value(u"Core temperature"), "45.0 deg C");
    EXPECT_EQ(Value(u"Max output dimension").substr(Value(u"Max output dimension").size() - 7),
              " Pixels");
    EXPECT_EQ(Value(u"PCIe address").rfind("Bus ", 0), 0u);
    EXPECT_NE(Value(u"PCIe address").find(", Devcie "), std::string::npos);
    EXPECT_EQ(Value(u"PCIe speed").rfind("Gen ", 0), 0u);
    EXPECT_EQ(Value(u"PCIe max payload size").find(" Bytes"),
              Value(u"PCIe max payload size").size() - 6);
    EXPECT_FALSE(Value(u"Family name").empty());
    EXPECT_EQ(Value(u"Device instance ID").rfind("PCI", 0), 0u) << Value(u"Device instance ID");
    EXPECT_EQ(host_->TimerPeriod(ui::kPageTimerId), 500u);
    // The page only reads.
    for (const TestTransport::Sent& sent : transport_->sent)
        EXPECT_NE(sent.kind, KSPROPERTY_TYPE_SET) << sent.id;
}

TEST_F(InfoPageTest, TemperatureFollowsTheBoardAtEachTickIncludingBelowZero) {
    Open("kauri");
    Show<InfoPage>();
    ASSERT_EQ(Value(u"Core temperature"), "45.0 deg C");
    system_->board().model().SetTemperatureRaw(RawFor(-270));
    // Nothing changes between ticks; the next tick shows it.
    Advance(100 * kMillisecond);
    EXPECT_EQ(Value(u"Core temperature"), "45.0 deg C");
    Run(500 * kMillisecond);
    EXPECT_EQ(Value(u"Core temperature"), "-27.0 deg C");
    // Just below zero keeps its sign.
    system_->board().model().SetTemperatureRaw(RawFor(-5));
    Run(500 * kMillisecond);
    const std::string text = Value(u"Core temperature");
    EXPECT_EQ(text.rfind("-0.", 0), 0u) << text;

    // A failed read shows "N/A" and the next tick tries again.
    transport_->failing.insert(KSPROPERTY_CAPTURE_CORE_TEMPERATURE);
    Run(500 * kMillisecond);
    EXPECT_EQ(Value(u"Core temperature"), "N/A");
    transport_->failing.clear();
    system_->board().model().SetTemperatureRaw(RawFor(523));
    Run(500 * kMillisecond);
    EXPECT_EQ(Value(u"Core temperature"), "52.3 deg C");
}

TEST_F(InfoPageTest, InSimplifiedChinese) {
    Open("kauri");
    Show<InfoPage>(ui::Language::kSimplifiedChinese);
    EXPECT_EQ(Utf8(view_.ListCell(InfoPage::kList, 10, 0)), "PCIe 地址");
    const std::string address = Utf8(view_.ListCell(InfoPage::kList, 10, 1));
    EXPECT_EQ(address.rfind("总线 ", 0), 0u) << address;
    EXPECT_EQ(Utf8(view_.ListCell(InfoPage::kList, 19, 1)), "45.0 摄氏度");
    const auto* list = view_.Find(InfoPage::kList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Utf8(list->columns[0].title), "名称");
    EXPECT_EQ(list->columns[1].width, 500);
}

// The page binds to an audio filter as well: it checks no feature.
TEST_F(InfoPageTest, BindsToTheAudioFilter) {
    Open("kauri", /*audioFilter=*/true);
    ext::HRESULT bound = ext::E_FAIL;
    Show<InfoPage>(ui::Language::kEnglish, &bound);
    EXPECT_EQ(bound, ext::S_OK);
    EXPECT_EQ(Value(u"Core temperature"), "45.0 deg C");
}

}  // namespace
}  // namespace qn::test
