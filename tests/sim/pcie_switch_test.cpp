/*
 * Checks the PCI switch that some boards carry: the bus layout its ports report, and the EEPROM
 * reached through the upstream port's command and data registers. The fixture wraps that register
 * protocol, advancing simulated time between steps because a command needs time to finish. Later
 * tests issue a command while a write is running, then repeat the write and read-back sequence
 * against an EEPROM that is fitted, absent, stuck busy or corrupting its words.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/sim_fixture.h"

namespace qn::sim::test {
namespace {

constexpr uint32_t kCommand = UpstreamPortConfig::kEepromCommand;
constexpr uint32_t kData = UpstreamPortConfig::kEepromData;

class SwitchTest : public SimTest {
  protected:
    // Dereferences the port without a check, so the board must be one that has a switch.
    UpstreamPortConfig& up() { return *board().SwitchUpstream(); }
    // The 1 ms wait is enough for status, enable and read commands. A word write takes 5 ms, so
    // WriteWord issues its own command and polls.
    void Command(uint8_t command) {
        up().Write(kCommand, 4, command);
        Advance(kMillisecond);
    }
    // The data register takes the address in its low half and returns the word in its high half,
    // hence the shift by 16.
    uint16_t ReadWord(uint16_t address) {
        up().Write(kData, 4, address);
        Command(UpstreamPortConfig::kReadWord);
        return static_cast<uint16_t>(up().Read(kData, 4) >> 16);
    }
    // Returns how many 1 ms polls the write took.
    int WriteWord(uint16_t address, uint16_t word, bool enable = true) {
        if (enable)
            Command(UpstreamPortConfig::kWriteEnable);
        up().Write(kData, 4, uint32_t{word} << 16 | address);
        up().Write(kCommand, 4, UpstreamPortConfig::kWriteWord);
        int polls = 0;
        do {
            Advance(kMillisecond);
            ++polls;
        } while ((up().Read(kCommand, 4) & UpstreamPortConfig::kBusy) != 0 && polls < 1000);
        // At least 1, and 1000 when the busy bit never dropped; SwitchConditionTest relies on that
        // value to recognise a stuck part.
        return polls;
    }
};

// The ports a driver finds by walking the PCI devices: each downstream port's secondary bus is
// its function's bus, and its primary bus is the upstream port's secondary bus.
TEST_F(SwitchTest, PortsDescribeTheBoardsTopology) {
    for (const char* word : {"elder", "hazel"}) {
        Make(word);
        const uint16_t device = board().preset().switchDeviceId;
        ASSERT_TRUE(board().HasSwitch());
        EXPECT_EQ(up().Read(0, 4), uint32_t{device} << 16 | SwitchPortConfig::kVendorId);
        EXPECT_EQ(up().Read(0x0A, 2), 0x0604u);  // a bridge
        const uint32_t upBuses = up().Read(SwitchPortConfig::kBusNumbers, 4);
        ASSERT_EQ(board().SwitchDownstreamCount(), board().FunctionCount());
        for (size_t i = 0; i < board().FunctionCount(); ++i) {
            DownstreamPortConfig& down = *board().SwitchDownstream(i);
            const uint32_t buses = down.Read(SwitchPortConfig::kBusNumbers, 4);
            EXPECT_EQ(down.Read(0, 4), up().Read(0, 4));
            // Byte 0 of the bus register is the primary bus and byte 1 the secondary, so this
            // compares the downstream primary with the upstream secondary.
            EXPECT_EQ(buses & 0xFF, (upBuses >> 8) & 0xFF);
            EXPECT_EQ((buses >> 8) & 0xFF, R(GlobalBlock::kPciAddress, i) >> 8);
            EXPECT_EQ((buses >> 8) & 0xFF, fn(i).Placement().bus);
            // The port register the driver clears at start.
            EXPECT_EQ(down.Read(DownstreamPortConfig::kPortTuning, 4), 0x10000u);
            down.Write(DownstreamPortConfig::kPortTuning, 4, 0);
            EXPECT_EQ(down.Read(DownstreamPortConfig::kPortTuning, 4), 0u);
        }
    }
    for (const char* word : {"kauri", "tamarack"}) {
        Make(word);
        EXPECT_FALSE(board().HasSwitch()) << word;
    }
    // Tamarack's two functions are functions of one device.
    EXPECT_EQ(fn(1).Placement().bus, fn(0).Placement().bus);
    EXPECT_EQ(fn(1).Placement().function, 1);
    // Bit 7 of the PCI header type marks a multi-function device; the remaining bits are 0 for an
    // ordinary endpoint header.
    EXPECT_EQ(fn(0).Config().Read(ConfigSpaceModel::kHeaderType, 1), 0x80u);
}

TEST_F(SwitchTest, EepromWordsAreWrittenOneEnableStepAtATimeAndReadBack) {
    Make("ilex");
    Command(UpstreamPortConfig::kReadStatus);
    EXPECT_EQ(up().Read(kData, 4) >> 16, 0u);
    EXPECT_EQ(ReadWord(0), 0xFFFF);  // blank

    const std::vector<uint16_t> image = {0x1516, 0x12D8, 0x2608, 0x0042};
    for (uint16_t i = 0; i < image.size(); ++i) {
        // Busy for the 5 ms a word takes.
        EXPECT_EQ(WriteWord(static_cast<uint16_t>(2 * i), image[i]), 5);
    }
    Command(UpstreamPortConfig::kWriteProtect);
    for (uint16_t i = 0; i < image.size(); ++i)
        EXPECT_EQ(ReadWord(static_cast<uint16_t>(2 * i)), image[i]);
    EXPECT_EQ(board().SwitchMemory().WordWrites(), image.size());

    // The enable step covers one word only.
    ExpectViolations();
    WriteWord(0, 0x1111, false);
    EXPECT_TRUE(Violated("without the write-enable step"));
    // The refused write left the first word of the image in place.
    EXPECT_EQ(ReadWord(0), 0x1516);
}

TEST_F(SwitchTest, CommandsWhileBusyAreRefused) {
    Make("fir");
    ExpectViolations();
    Command(UpstreamPortConfig::kWriteEnable);
    // Word 0x1234 for address 0. The registers are written directly because WriteWord would wait
    // until the write had finished.
    up().Write(kData, 4, 0x12340000);
    up().Write(kCommand, 4, UpstreamPortConfig::kWriteWord);
    up().Write(kCommand, 4, UpstreamPortConfig::kReadWord);
    EXPECT_TRUE(Violated("while the previous one runs"));
    // Longer than the 5 ms a write takes. The refused read must not have disturbed the write, so
    // the word is there afterwards.
    Advance(10 * kMillisecond);
    EXPECT_EQ(ReadWord(0), 0x1234);
}

struct ConditionCase {
    // Becomes the test name suffix, so it must be unique and made of characters googletest
    // accepts.
    const char* name;
    SwitchEeprom::Condition condition;
    uint16_t status;  // bits 31..16 of 0xA4 after a status read
    bool busyForever;
    bool wordsStick;  // every word written reads back unchanged
};

class SwitchConditionTest : public SwitchTest,
                            public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(SwitchConditionTest, FailureModesShowAsTheHardwareWould) {
    const ConditionCase& c = GetParam();
    Make("ginkgo", {.switchEeprom = c.condition});
    Command(UpstreamPortConfig::kReadStatus);
    EXPECT_EQ(up().Read(kData, 4) >> 16, c.status);
    bool stuck = false;
    bool stick = true;
    // Covers 16 words with a different value at each address. It stops at the first stuck write,
    // which has already used up 1000 polls, or one simulated second.
    for (uint16_t a = 0; a < 0x20 && !stuck; a += 2) {
        stuck = WriteWord(a, static_cast<uint16_t>(0x4000 + a)) >= 1000;
        if (!stuck)
            stick = stick && ReadWord(a) == 0x4000 + a;
    }
    EXPECT_EQ(stuck, c.busyForever);
    // A stuck part never gets as far as a read-back, so wordsStick is not compared for it.
    if (!stuck) {
        EXPECT_EQ(stick, c.wordsStick);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, SwitchConditionTest,
    ::testing::Values(
        ConditionCase{"Fitted", SwitchEeprom::Condition::Fitted, 0x0000, false, true},
        ConditionCase{"Absent", SwitchEeprom::Condition::Absent, 0xFFFF, false, false},
        ConditionCase{"StuckBusy", SwitchEeprom::Condition::StuckBusy, 0x0000, true, false},
        ConditionCase{"VerifyMismatch", SwitchEeprom::Condition::VerifyMismatch, 0x0000, false,
                      false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace qn::sim::test
