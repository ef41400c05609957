// The EDID policy on simulated boards with a monitor on the loop-through output: for a table of
// monitors and "EDIDMode" values, what the HDMI source reads after each hot-plug, judged by
// edid-decode; and the user's stored EDID, which a monitor's EDID never replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "driver/core/service/service_commands.h"
#include "driver/input/edid/edid_policy.h"
#include "sim/chips/ddc_sink.h"
#include "tests/driver/input/edid/edid_decode.h"
#include "tests/driver/input/hdmi/digital_source_fixture.h"

namespace qn::test {
namespace {

using sim::SignalTiming;

struct Monitor {
    const char* name;
    std::vector<uint8_t> edid;
    bool malformed;  // checksums right, structure not: passes through every rewrite unchanged
};

std::vector<Monitor> Monitors() {
    std::vector<Monitor> monitors;
    monitors.push_back({"DVI monitor", sim::DdcSink::DefaultEdid(), false});
    monitors.push_back({"4K60 HDMI 2.0 monitor", DefaultEdidBytes(2), false});
    // Announces three extensions; the receiver reads and holds the first.
    std::vector<uint8_t> three = DefaultEdidBytes(1);
    three[126] = 3;
    FixChecksums(three);
    monitors.push_back({"monitor with three extensions", three, false});
    std::vector<uint8_t> malformed = DefaultEdidBytes(2);
    malformed[128 + 2] = 10;  // the timings would begin inside the first data block
    FixChecksums(malformed);
    monitors.push_back({"malformed monitor", malformed, true});
    return monitors;
}

class EdidPolicyTest : public DigitalSourceTest {
  protected:
    void SetUp() override {
        DigitalSourceTest::SetUp();
        if (!EdidDecodeInstalled())
            GTEST_SKIP() << "edid-decode is not installed (scripts/packages.d/settings.txt)";
    }
    sim::DdcSink& monitor() { return *fn().LoopThrough(); }
    void Plug(bool connected, const std::vector<uint8_t>* edid = nullptr) {
        {
            std::lock_guard lock(system_->board().model().Lock());
            if (edid != nullptr)
                monitor().SetEdid(*edid);
            monitor().SetConnected(connected);
        }
        Advance(kSourceSettle);
    }
    void SetMode(ULONG mode) {
        device().Settings().Update([&](SettingsValues& v) { v.edidMode = mode; });
    }
    std::vector<uint8_t> StoredEdid() {
        std::vector<uint8_t> bytes(256);
        bytes.resize(device().StoredEdid(0, bytes.data(), 256));
        return bytes;
    }
    NTSTATUS SetUserEdid(std::vector<uint8_t>& edid) {
        const NTSTATUS status =
            device().Mailbox().PostCommand(kCommandSetEdid, edid.data(), edid.size(), 0);
        Advance(kSourceSettle);
        return status;
    }
};

// What the source read while the monitor was plugged, for the mode and the monitor.
void ExpectPresented(ULONG mode, const Monitor& m, const std::vector<uint8_t>& stored,
                     const std::vector<uint8_t>& read) {
    if ((mode & 0x1) != 0) {
        EXPECT_EQ(read, stored);
        return;
    }
    ASSERT_GE(read.size(), 128u);
    EXPECT_LE(read[126], 1) << "more extensions announced than presented";
    EXPECT_EQ(read.size(), 128u * (1 + read[126]));
    if (m.malformed) {
        EXPECT_EQ(read, m.edid);
        return;
    }
    const std::string decoded = EdidDecode(read).value_or("");
    EXPECT_TRUE(DecodedWhole(decoded)) << decoded;
    EXPECT_TRUE(std::equal(read.begin() + 8, read.begin() + 18, m.edid.begin() + 8))
        << "not the monitor's identity";
    if ((mode & 0x4) != 0) {
        EXPECT_TRUE(Has(decoded, "Vendor-Specific Data Block (HDMI)")) << decoded;
        EXPECT_TRUE(Has(decoded, "Basic audio support")) << decoded;
    }
    if ((mode & 0x8) != 0) {
        EXPECT_FALSE(Has(decoded, "HDMI Forum")) << decoded;
        EXPECT_LE(HighestClaimedClock(decoded), 300.0) << decoded;
    }
    if ((mode & 0xC) == 0) {
        // Only the extension count is the receiver's.
        std::vector<uint8_t> expected(m.edid.begin(), m.edid.begin() + long(read.size()));
        expected[126] = read[126];
        FixChecksums(expected);
        EXPECT_EQ(read, expected);
    }
}

TEST_F(EdidPolicyTest, EachModeOverEachMonitorAsTheSourceReadsIt) {
    Start("nutmeg");
    auto source = Connect(SignalTiming::P1080(60), {}, {});
    const std::vector<uint8_t> stored = StoredEdid();
    ASSERT_EQ(stored, DefaultEdidBytes(2));
    for (const Monitor& m : Monitors()) {
        for (ULONG mode : {1u, 2u, 4u, 8u, 12u}) {
            SCOPED_TRACE(std::string(m.name) + ", EDIDMode " + std::to_string(mode));
            SetMode(mode);
            Plug(true);
            // Without a monitor: the stored EDID, except that bit 0x2 keeps the one presented.
            const std::vector<uint8_t> before = source->EdidRead();
            Plug(false, &m.edid);
            EXPECT_EQ(source->EdidRead(), mode == 2 ? before : stored);
            Plug(true);
            EXPECT_TRUE(source->HotPlugHigh());
            ExpectPresented(mode, m, stored, source->EdidRead());
            if (mode == 2) {
                const std::vector<uint8_t> fromMonitor = source->EdidRead();
                const unsigned reads = source->EdidReads();
                Plug(false);
                EXPECT_EQ(source->EdidReads(), reads) << "the port was presented again";
                EXPECT_EQ(source->EdidRead(), fromMonitor);
            }
        }
    }
    EXPECT_EQ(StoredEdid(), stored);
    SetMode(kDefaultEdidMode);  // the saved settings outlive the test
}

// The two-channel board keeps the EDID in the settings: a monitor's EDID is presented without
// becoming the user's, and the user's comes back when the monitor leaves, also after a restart.
TEST_F(EdidPolicyTest, MonitorsEdidNeverReplacesTheUsersStoredEdid) {
    for (const char* board : {"rowan", "nutmeg"}) {
        SCOPED_TRACE(board);
        Start(board);
        auto source = Connect(SignalTiming::P1080(60), {}, {});
        SetMode(kDefaultEdidMode);
        Plug(false);
        std::vector<uint8_t> user = DefaultEdidBytes(0);
        user[0x10] = 0x2A;  // the user's own week of manufacture
        FixChecksums(user);
        ASSERT_EQ(SetUserEdid(user), STATUS_SUCCESS);
        EXPECT_EQ(source->EdidRead(), user);

        const std::vector<uint8_t> monitorEdid = DefaultEdidBytes(2);
        Plug(true, &monitorEdid);  // a 4K monitor, made HDMI (EDIDMode 4)
        const std::vector<uint8_t> fromMonitor = source->EdidRead();
        EXPECT_NE(fromMonitor, user);
        EXPECT_TRUE(std::equal(fromMonitor.begin(), fromMonitor.begin() + 126, monitorEdid.begin()))
            << "the monitor's base block";
        EXPECT_EQ(StoredEdid(), user);

        // The settings saved meanwhile hold the user's EDID: a restart presents it.
        ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
        Plug(false);
        ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
        Advance(kSourceSettle);
        EXPECT_EQ(StoredEdid(), user);
        EXPECT_EQ(source->EdidRead(), user);
        Stop();
    }
}

}  // namespace
}  // namespace qn::test
