/*
 * Checks what each board preset turns into once built: its identity registers, PCI configuration,
 * fitted blocks and I2C devices. A test calls Make with a preset word and optional knobs such as
 * revision or ready delay, then compares register reads with the preset, the placement or the
 * model objects behind them. Further tests cover injected read faults, accesses the hardware
 * rejects, the fan PWM and the PHY port. Where a rejected access is expected, ExpectViolations
 * comes before it and Violated then looks for the message.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "platform/kernel/host/faults.h"
#include "sim/core/fault_points.h"
#include "tests/sim/sim_fixture.h"

namespace qn::sim::test {
namespace {

constexpr uint32_t kStatus = GlobalBlock::kStatus;

class PresetTest : public SimTest {};

TEST_F(PresetTest, SelectorsFindPresetsByWordOrBoardId) {
    // The number of presets is fixed here and in the two set sizes below, so adding a preset means
    // changing all three. The sets catch a duplicate id or word, which the count alone would miss.
    EXPECT_EQ(AllPresets().size(), 22u);
    std::set<uint16_t> ids;
    std::set<std::string> words;
    for (const Preset& p : AllPresets()) {
        ids.insert(p.boardId);
        words.insert(p.word);
        // Compares addresses, so the lookup has to return the table's own entry and not a copy.
        EXPECT_EQ(FindPreset(p.word), &p);
        // The longest 16-bit id, such as 0xFFFF, needs seven bytes with its terminator.
        char id[8];
        std::snprintf(id, sizeof id, "0x%X", p.boardId);
        EXPECT_EQ(FindPreset(id), &p) << id;
    }
    EXPECT_EQ(ids.size(), 22u);
    EXPECT_EQ(words.size(), 22u);
    // Words, the 0x prefix and hex digits match in either case.
    EXPECT_EQ(FindPreset("KAURI"), FindPreset("0x112"));
    EXPECT_EQ(FindPreset("0X112"), FindPreset("kauri"));
    // Besides unknown and empty selectors, these are a prefix without digits, trailing junk, an id
    // without its prefix, and a shortened word. 0x10112 would find kauri if it were cut to 16
    // bits, so the range has to be checked before narrowing.
    for (const char* bad : {"oak", "", "0x", "0x999", "0x112z", "112", "0x10112", "kaur"}) {
        EXPECT_EQ(FindPreset(bad), nullptr) << bad;
    }
}

// Every function of every preset reports its identity as the hardware does; the PCI location it
// reports matches its configuration space and placement.
TEST_F(PresetTest, EveryPresetReportsItsIdentity) {
    for (const Preset& p : AllPresets()) {
        SCOPED_TRACE(p.word);
        // The knobs have values that differ from one another, so a register wired to the wrong one
        // shows up.
        Make(p.word, {.revision = 0x20003,
                      .firmwareVersion = 0x10031,
                      .firmwareSubVersion = 7,
                      .boardIndex = 5});
        ASSERT_EQ(board().FunctionCount(), p.functions);
        for (size_t f = 0; f < p.functions; ++f) {
            SCOPED_TRACE(f);
            const FunctionPlacement& place = fn(f).Placement();
            EXPECT_EQ(R(GlobalBlock::kRevision, f), 0x20003u);
            EXPECT_EQ(R(GlobalBlock::kFirmwareVersion, f), 0x10031u);
            // The board id fills the low 16 bits and the firmware sub-version starts at bit 16,
            // which is why later tests mask with 0xFFFF.
            EXPECT_EQ(R(GlobalBlock::kBoardId, f), p.boardId | 7u << 16);
            // The low bits hold the function's first channel and the board index starts at bit 4.
            // With four channels per function, function 1 of board 5 would read 4 | 0x50 = 0x54.
            EXPECT_EQ(R(GlobalBlock::kLocation, f), (f * p.channels) | 5u << 4);
            EXPECT_EQ(R(GlobalBlock::kPciAddress, f), uint32_t{place.bus} << 8 | place.device);
            EXPECT_EQ(R(GlobalBlock::kCoreClock, f), 125000000u);
            EXPECT_EQ(R(kStatus, f), GlobalBlock::kStatusReady);
            const uint32_t stores = R(GlobalBlock::kFrameStores, f);
            const uint32_t storeBytes = R(GlobalBlock::kFrameStoreBytes, f);
            EXPECT_GE(stores, 1u);
            EXPECT_LE(stores, 8u);
            // The frame memory (with its chroma quarter) fits in the board's memory.
            const uint64_t reserved = uint64_t{stores} * p.channels * storeBytes * 5 / 4;
            EXPECT_LT(reserved, R(GlobalBlock::kTotalMemory, f));
            EXPECT_EQ(R(GlobalBlock::kLink, f) >> 8, 2u);
            // Both sizes are stored in units of four bytes: 64 in the upper half and 128 in the
            // lower, or 0x00400080.
            EXPECT_EQ(R(GlobalBlock::kPayload, f), (256u / 4) << 16 | 512u / 4);
            // Configuration space: vendor, device = board id, the BAR where the window is.
            EndpointConfigSpace& config = fn(f).Config();
            // The first configuration dword has the device id in the upper half and the vendor id
            // in the lower, as PCI defines it.
            EXPECT_EQ(config.Get(0), uint32_t{p.boardId} << 16 | kVendorId);
            EXPECT_EQ(config.Get(EndpointConfigSpace::kBar0), place.barBase);
            // The low byte at offset 0x08 is the PCI revision id. It is 2 on each preset and does
            // not follow the revision knob set above.
            EXPECT_EQ(config.Get(0x08) & 0xFF, 2u);
        }
    }
}

TEST_F(PresetTest, CoreClockAndTemperatureKnobs) {
    Make("spruce", {.coreClockHz = 0, .temperatureRaw = -100});
    EXPECT_EQ(R(GlobalBlock::kCoreClock), 0u);
    // A negative raw value reads back as two's complement: -100 gives 0xFFFFFF9C.
    EXPECT_EQ(R(GlobalBlock::kTemperature), static_cast<uint32_t>(-100));
    // Changes the reading on the live board, without another Make.
    board().SetTemperatureRaw(0);
    EXPECT_EQ(R(GlobalBlock::kTemperature), 0u);
}

struct PopulationCase {
    const char* word;
    uint32_t revision;
    // Whether the function's accessor for that block is expected to return a pointer or null at
    // this revision.
    bool deserializer, sdiFifo, fan, serialBus;
};

class PopulationTest : public SimTest, public ::testing::WithParamInterface<PopulationCase> {};

TEST_P(PopulationTest, RevisionDecidesWhatIsFitted) {
    const PopulationCase& c = GetParam();
    Make(c.word, {.revision = c.revision});
    EXPECT_EQ(fn().Deserializer() != nullptr, c.deserializer);
    EXPECT_EQ(fn().SdiFifo() != nullptr, c.sdiFifo);
    EXPECT_EQ(fn().Fan() != nullptr, c.fan);
    EXPECT_EQ(fn().Serial() != nullptr, c.serialBus);
    // A fitted block answers; a missing one is a violation when the driver touches it.
    ExpectViolations();
    const uint32_t fan = R(FanBlock::kBase);
    EXPECT_EQ(fan, c.fan ? FanBlock::kPresent : 0u);
    // Checked in both directions: a missing fan must log the violation and a fitted one must not.
    EXPECT_EQ(Violated("does not have"), !c.fan);
}

// Several rows sit on either side of a change. For example, hazel swaps its deserializer for the
// SDI FIFO between 0x20000 and 0x20001, and ilex gains a fan between 0x1FFFF and 0x20000.
INSTANTIATE_TEST_SUITE_P(
    Revisions, PopulationTest,
    ::testing::Values(PopulationCase{"dogwood", 0x10000, true, false, false, true},
                      PopulationCase{"dogwood", 0x10001, false, true, false, false},
                      PopulationCase{"hazel", 0x20000, true, false, false, true},
                      PopulationCase{"hazel", 0x20001, false, true, false, false},
                      PopulationCase{"hazel", 0x30000, false, true, true, false},
                      PopulationCase{"alder", 0x20000, true, false, false, true},
                      PopulationCase{"alder", 0x20001, false, true, false, false},
                      PopulationCase{"nutmeg", 0x10000, false, false, true, false},
                      PopulationCase{"nutmeg", 0x10001, false, false, false, false},
                      PopulationCase{"ilex", 0x1FFFF, false, false, false, false},
                      PopulationCase{"ilex", 0x20000, false, false, true, false},
                      PopulationCase{"quince", 0x30000, false, true, false, true},
                      PopulationCase{"quince", 0x40000, false, true, true, true}),
    [](const auto& param) {
        char name[32];
        // The same word appears in several rows, so the revision is needed to keep test names
        // unique, as in dogwood_10001.
        std::snprintf(name, sizeof name, "%s_%05X", param.param.word, param.param.revision);
        return std::string(name);
    });

// The I2C devices each preset's receivers, codecs and outputs use, by segment.
TEST_F(PresetTest, EveryI2cAddressTheBoardsUseHasADevice) {
    struct Expect {
        const char* word;
        unsigned port;
        std::vector<uint8_t> addresses;
    };
    // A row names one I2C port; yew has two rows because both ports 3 and 5 carry the same four
    // addresses.
    const Expect expects[] = {
        {"alder", 0, {0x40, 0x44, 0x48, 0x4C, 0x64, 0x68, 0x6C, 0x7C, 0x80, 0x90, 0x94, 0x34}},
        {"birch", 0, {0x40, 0x4C, 0x90, 0x34}},
        {"cedar", 0, {0x40, 0x94, 0x34}},
        {"fir", 0, {0x40, 0x44, 0x4C}},
        {"ginkgo", 0, {0x98, 0x68, 0x64, 0x6C, 0x7C, 0x44, 0x4C, 0x80}},
        {"juniper", 0, {0x98}},
        {"kauri", 0, {0x98, 0x6C}},
        {"ilex", 0, {0x98}},
        {"olive", 0, {0x9A, 0x98, 0x68, 0x6C}},
        {"poplar", 0, {0x98, 0x6C}},
        {"tamarack", 0, {0x98, 0x6C}},
        {"nutmeg", 1, {0xA0, 0xA8}},
        {"rowan", 1, {0xA0, 0xA8}},
        {"yew", 3, {0x42, 0x36, 0x40, 0x34}},
        {"yew", 5, {0x42, 0x36, 0x40, 0x34}},
    };
    for (const Expect& e : expects) {
        Make(e.word);
        // Sets the receiver reset bit on function 0 before any lookup. The loop repeats this for
        // later functions, since each function has its own front-end register.
        W(FrontEndControl::kBase + FrontEndControl::kSet, FrontEndControl::kReceiverReset);
        for (size_t f = 0; f < board().FunctionCount(); ++f) {
            I2cMaster* i2c = fn(f).I2c();
            ASSERT_NE(i2c, nullptr) << e.word;
            if (f > 0)
                W(FrontEndControl::kBase + FrontEndControl::kSet, FrontEndControl::kReceiverReset,
                  f);
            for (uint8_t a : e.addresses) {
                EXPECT_NE(i2c->Find(e.port, a), nullptr)
                    << e.word << " port " << e.port << " 0x" << std::hex << int{a};
            }
        }
    }
    // Boards without the bus: SDI-only and DisplayPort.
    for (const char* word : {"dogwood", "larch", "quince", "spruce", "walnut"}) {
        Make(word);
        EXPECT_EQ(fn().I2c(), nullptr) << word;
    }
}

TEST_F(PresetTest, LoopThroughMonitorFollowsItsHotPlug) {
    Make("nutmeg");
    // Opens source 1, the front end's bit, so the hot-plug event can reach the interrupt status.
    W(InterruptController::kBase + InterruptController::kMask, 0x1FF3);
    FrontEndControl& fe = fn().FrontEnd();
    EXPECT_EQ(R(FrontEndControl::kBase + FrontEndControl::kStatus) & (1u << 19), 1u << 19);
    // The monitor is already connected here. Being present sets the level bit but latches no
    // event.
    EXPECT_EQ(R(FrontEndControl::kBase + FrontEndControl::kInterruptStatus), 0u);
    fn().LoopThrough()->SetConnected(false);
    EXPECT_EQ(fe.StatusBits() & (1u << 19), 0u);
    const uint32_t events = R(FrontEndControl::kBase + FrontEndControl::kInterruptStatus);
    EXPECT_EQ(events, 1u << 19);
    // Reading the event register did not clear it; the source stays pending until the same bits
    // are written back.
    EXPECT_EQ(R(InterruptController::kBase + InterruptController::kStatus), 1u << 1);
    W(FrontEndControl::kBase + FrontEndControl::kInterruptStatus, events);
    EXPECT_EQ(R(InterruptController::kBase + InterruptController::kStatus), 0u);
    // An unplugged monitor stops answering at the address it uses while connected.
    EXPECT_EQ(fn().I2c()->Find(1, 0xA0), nullptr);
}

TEST_F(PresetTest, ReadsAnswerAllOnesForTheFirstReadsOrForGood) {
    Make("kauri");
    // The last argument is the number of reads affected: three here, after which the real revision
    // comes back. With -1 below, the fault lasts until Disarm.
    plat::faults::Arm(faults::kReadsAllOnes, 0, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(R(GlobalBlock::kRevision), 0xFFFFFFFFu);
    EXPECT_EQ(R(GlobalBlock::kRevision), 0x10000u);
    plat::faults::Arm(faults::kReadsAllOnes, 0, -1);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(R(GlobalBlock::kBoardId), 0xFFFFFFFFu);
    plat::faults::Disarm(faults::kReadsAllOnes);
    EXPECT_EQ(R(GlobalBlock::kBoardId) & 0xFFFF, 0x112u);
}

TEST_F(PresetTest, ReadyBitsSettleAfterTheirDelayOrNever) {
    Make("kauri", {.readyDelay = 40 * kMillisecond});
    // No simulated time has passed since Make, so the 40 ms delay is still running.
    EXPECT_EQ(R(kStatus), GlobalBlock::kStatusNotReady);
    Advance(40 * kMillisecond);
    EXPECT_EQ(R(kStatus), GlobalBlock::kStatusReady);
    // A negative delay means the board never becomes ready, so even ten seconds change nothing.
    Make("kauri", {.readyDelay = -1});
    Advance(10 * kSecond);
    EXPECT_EQ(R(kStatus), GlobalBlock::kStatusNotReady);
}

TEST_F(PresetTest, AccessesTheHardwareCannotTakeAreViolations) {
    Make("kauri");
    ExpectViolations();
    EXPECT_EQ(R(0x13), 0xFFFFFFFFu);
    EXPECT_TRUE(Violated("not 32-bit aligned"));
    // A 16-bit read is reported but still answers with the low half of the register, whereas the
    // 8-bit write below is reported and has no effect.
    EXPECT_EQ(fn().Read(GlobalBlock::kBoardId, 2), 0x112u);
    EXPECT_TRUE(Violated("narrower than 32 bits"));
    fn().Write(GlobalBlock::kStopControl, 1, 5);
    EXPECT_EQ(R(GlobalBlock::kStopControl), 0u);  // dropped
    W(GlobalBlock::kBoardId, 0x113);
    EXPECT_TRUE(Violated("read-only identity register"));
    EXPECT_EQ(R(0x480), 0u);  // no SDI receiver on this board
    EXPECT_TRUE(Violated("does not have"));
    W(GlobalBlock::kStopControl, 250);
    EXPECT_EQ(fn().Global().StopControl(), 250);
    // This offset is two registers in one: a write goes to the board control value, while a read
    // still returns the revision.
    W(GlobalBlock::kRevision, 0x1234);
    EXPECT_EQ(fn().Global().BoardControl(), 0x1234);
    EXPECT_EQ(R(GlobalBlock::kRevision), 0x10000u);
}

TEST_F(PresetTest, FanPwmRunsAtTheDutyItWasGiven) {
    Make("rowan");
    ExpectViolations();
    FanBlock& fan = *fn().Fan();
    EXPECT_EQ(R(FanBlock::kBase + FanBlock::kPresence), FanBlock::kPresent);
    EXPECT_FALSE(fan.Running());
    W(FanBlock::kBase + FanBlock::kPeriod, 5000 | FanBlock::kEnable);  // 25 kHz at 125 MHz
    W(FanBlock::kBase + FanBlock::kCompare, 2250);
    EXPECT_TRUE(fan.Running());
    // The duty is compare over period: 2250 / 5000 = 45 %.
    EXPECT_EQ(fan.DutyPercent(), 45u);
    // Checked before the deliberate mistake, to show that the normal setup order logs nothing.
    EXPECT_EQ(board().trace().ViolationCount(), 0u);
    // One count above the period of 5000.
    W(FanBlock::kBase + FanBlock::kCompare, 5001);
    EXPECT_TRUE(Violated("longer than the PWM period"));
}

TEST_F(PresetTest, PhyPortTakesItsTimeForEachIndirectAccess) {
    Make("nutmeg");
    ExpectViolations();
    constexpr uint32_t kPhy = PhyRegisterPort::kBase;
    W(kPhy + PhyRegisterPort::kRegister, 0x1234);
    W(kPhy + PhyRegisterPort::kData, 0xBEEF);
    // Writing the lane number starts the access, so the register number and data have to be set
    // first. Done then reads 0 until the access time has passed.
    W(kPhy + PhyRegisterPort::kWriteLane, 2);
    EXPECT_EQ(R(kPhy + PhyRegisterPort::kDone), 0u);
    W(kPhy + PhyRegisterPort::kReadLane, 2);
    EXPECT_TRUE(Violated("before the previous one was done"));
    Advance(PhyRegisterPort::kAccessTime);
    EXPECT_EQ(R(kPhy + PhyRegisterPort::kDone), 1u);
    // The early read was reported but did not disturb the write in progress, and lane 1 kept its
    // own value.
    EXPECT_EQ(fn().Phy()->Get(2, 0x1234), 0xBEEF);
    EXPECT_EQ(fn().Phy()->Get(1, 0x1234), 0);

    // Clears the data register so that the 0xBEEF read later must have come from the lane and not
    // from the earlier write.
    W(kPhy + PhyRegisterPort::kData, 0);
    W(kPhy + PhyRegisterPort::kReadLane, 2);
    Advance(PhyRegisterPort::kAccessTime);
    EXPECT_EQ(R(kPhy + PhyRegisterPort::kDone), 1u);
    EXPECT_EQ(R(kPhy + PhyRegisterPort::kData), 0xBEEFu);
    W(kPhy + PhyRegisterPort::kReadLane, 4);
    EXPECT_TRUE(Violated("lane that does not exist"));
}

}  // namespace
}  // namespace qn::sim::test
