#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/board/blocks/front_end_block.h"
#include "driver/board/bus/i2c_bus.h"
#include "platform/kernel/host/faults.h"
#include "sim/core/fault_points.h"
#include "tests/driver/board/bus/bus_fixture.h"

namespace qn::board::test {
namespace {

using qn::sim::ReceiverChip;
using qn::sim::TraceEntry;
using qn::sim::TraceKind;

constexpr UCHAR kIoMap = 0x98, kHdmiMap = 0x68, kEdidRam = 0x6C, kNobody = 0x22;

struct Mode {
    bool combined;
    bool interrupts;
};

std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
    return std::string(info.param.combined ? "Combined" : "ByteCommands") +
           (info.param.interrupts ? "Interrupts" : "Polling");
}

class I2cBusTest : public BusTest, public ::testing::WithParamInterface<Mode> {
  protected:
    // The HDMI receiver board with the engine in the wanted command set and its receiver out of
    // reset, and the bus started as the start routine starts it.
    void Bring(const Mode& mode) {
        qn::sim::BoardOptions options;
        options.combinedI2c = mode.combined;
        Build("kauri", options);
        FrontEndBlock(access()).SetBits(kFrontEndReceiverReset);
        bus_.Attach(access());
        ASSERT_EQ(bus_.Initialize(kDefaultCoreClockHz, kI2cBusHz), STATUS_SUCCESS);
        if (mode.interrupts)
            ConnectI2cInterrupt(bus_);
    }
    ReceiverChip& chip() { return *fn().Receivers().at(0); }
    std::vector<TraceEntry> Wire() { return board().trace().Entries(TraceKind::I2c); }
    static bool Starts(const TraceEntry& e, const char* what) { return e.what.rfind(what, 0) == 0; }
    size_t Count(const char* what) {
        size_t n = 0;
        for (const TraceEntry& e : Wire())
            n += Starts(e, what) ? 1 : 0;
        return n;
    }

    I2cBus bus_;
};

TEST_P(I2cBusTest, TransactionsReachTheChipAndEachEndsWithAStop) {
    Bring(GetParam());
    EXPECT_EQ(R(BlockBase::kI2c + I2cRegister::kDivider), 624u);
    EXPECT_EQ(bus_.CombinedCommands(), GetParam().combined);
    const int64_t begin = plat::clock::Now();

    const UCHAR bytes[] = {0x11, 0x22, 0x33};
    EXPECT_TRUE(bus_.WriteBytes(0, kEdidRam, 0x10, bytes, 3));
    EXPECT_TRUE(bus_.WriteByte(0, kHdmiMap, 0x20, 0x5A));
    UCHAR variant = 0;
    EXPECT_TRUE(bus_.ReadByte(0, kIoMap, ReceiverChip::kVariant, &variant));
    UCHAR back[3] = {};
    EXPECT_TRUE(bus_.ReadBytes(0, kEdidRam, 0x10, back, 3));

    EXPECT_EQ(std::vector<uint8_t>(
                  {chip().Get("edid", 0x10), chip().Get("edid", 0x11), chip().Get("edid", 0x12)}),
              std::vector<uint8_t>(bytes, bytes + 3));
    EXPECT_EQ(chip().Get("hdmi", 0x20), 0x5A);
    EXPECT_EQ(variant, ReceiverChip::kVariantA);
    EXPECT_EQ(std::vector<UCHAR>(back, back + 3), std::vector<UCHAR>(bytes, bytes + 3));
    EXPECT_EQ(Count("stop"), 4u);
    ASSERT_FALSE(Wire().empty());
    EXPECT_TRUE(Starts(Wire().back(), "stop"));

    // Every command completed on its own signal, none by waiting out the event.
    EXPECT_LT(plat::clock::Now() - begin, 50 * kMillisecond);
    if (GetParam().interrupts) {
        EXPECT_GE(Interrupts(), 4);
    }
}

TEST_P(I2cBusTest, StepWithoutAcknowledgeFailsTheOperationAndLeavesTheBusUsable) {
    Bring(GetParam());
    UCHAR value = 0;
    const UCHAR data[] = {1, 2, 3};
    EXPECT_FALSE(bus_.ReadByte(0, kNobody, 0, &value));
    EXPECT_FALSE(bus_.WriteBytes(0, kNobody, 0, data, 3));
    const size_t onTheWire = Wire().size();
    EXPECT_FALSE(bus_.WriteByte(kI2cPortCount, kHdmiMap, 0x61, 0x77));  // no such segment
    EXPECT_EQ(Wire().size(), onTheWire);

    // A refusal on the first step, then on a later step of a longer write.
    plat::faults::Arm(qn::sim::faults::kI2cNack, 0, 1);
    EXPECT_FALSE(bus_.WriteByte(0, kHdmiMap, 0x61, 0x77));
    EXPECT_EQ(chip().Get("hdmi", 0x61), 0);
    plat::faults::Arm(qn::sim::faults::I2cNackFor(kEdidRam), 1, 1);
    EXPECT_FALSE(bus_.WriteBytes(0, kEdidRam, 0x40, data, 3));
    EXPECT_EQ(chip().Get("edid", 0x42), 0) << "bytes after the refused one were sent";

    EXPECT_TRUE(bus_.WriteByte(0, kHdmiMap, 0x61, 0x77));
    EXPECT_EQ(chip().Get("hdmi", 0x61), 0x77);
    EXPECT_TRUE(bus_.ReadByte(0, kHdmiMap, 0x61, &value));
    EXPECT_EQ(value, 0x77);
}

TEST_P(I2cBusTest, CommandThatOutlastsTheWaitIsPolledForAndOneThatNeverEndsFails) {
    Bring(GetParam());
    chip().Set("hdmi", 0x70, 0xA5);
    UCHAR value = 0;

    // 600 ms: longer than the event wait; the master is polled until it is done.
    plat::faults::Arm(qn::sim::faults::kI2cStall, 0, 1);
    int64_t begin = plat::clock::Now();
    EXPECT_TRUE(bus_.ReadByte(0, kHdmiMap, 0x70, &value));
    EXPECT_EQ(value, 0xA5);
    EXPECT_GE(plat::clock::Now() - begin, 600 * kMillisecond);

    // 1.8 seconds: the operation is given up after the wait and the poll (1.5 s)...
    fn().I2c()->SetStallTime(1800 * kMillisecond);
    plat::faults::Arm(qn::sim::faults::kI2cStall, 0, 1);
    begin = plat::clock::Now();
    value = 0;
    EXPECT_FALSE(bus_.ReadByte(0, kHdmiMap, 0x70, &value));
    EXPECT_LT(plat::clock::Now() - begin, 1800 * kMillisecond);
    // ...and the next one waits for the master to finish instead of writing over its command.
    EXPECT_TRUE(bus_.ReadByte(0, kHdmiMap, 0x70, &value));
    EXPECT_EQ(value, 0xA5);
}

INSTANTIATE_TEST_SUITE_P(BothCommandSets, I2cBusTest,
                         ::testing::Values(Mode{false, false}, Mode{false, true}, Mode{true, false},
                                           Mode{true, true}),
                         ModeName);

class I2cCompletionTest : public I2cBusTest {};

// A completion that the interrupt path delivers after its command was given up (latched status
// and signalled event) must not be taken as the result of the next command.
TEST_P(I2cCompletionTest, LateCompletionOfAnEarlierCommandDoesNotCompleteTheNext) {
    Bring(GetParam());
    chip().Set("hdmi", 0x70, 0x11);
    chip().Set("hdmi", 0x71, 0x22);
    UCHAR value = 0;
    plat::faults::Arm(qn::sim::faults::kI2cStall, 0, 1);
    ASSERT_TRUE(bus_.ReadByte(0, kHdmiMap, 0x70, &value));
    ASSERT_EQ(value, 0x11);

    // The interrupt and deferred routines of that command run only now.
    bus_.AcknowledgeInterrupt();
    bus_.SignalCompletion();
    EXPECT_EQ(bus_.LatchedStatus() & (kI2cStatusBusy | kI2cStatusData), 0x11u);

    EXPECT_TRUE(bus_.ReadByte(0, kHdmiMap, 0x71, &value));
    EXPECT_EQ(value, 0x22);
    const UCHAR three[] = {7, 8, 9};
    bus_.SignalCompletion();
    EXPECT_TRUE(bus_.WriteBytes(0, kEdidRam, 0x00, three, 3));
    EXPECT_EQ(chip().Get("edid", 0x02), 9);
}

INSTANTIATE_TEST_SUITE_P(BothCommandSets, I2cCompletionTest,
                         ::testing::Values(Mode{false, true}, Mode{true, true}), ModeName);

TEST_P(I2cBusTest, ZeroLengthTransfers) {
    Bring(GetParam());
    UCHAR unused = 0;
    if (GetParam().combined) {
        // The combined commands always carry a byte: nothing is sent.
        EXPECT_FALSE(bus_.ReadBytes(0, kHdmiMap, 0x10, &unused, 0));
        EXPECT_FALSE(bus_.WriteBytes(0, kHdmiMap, 0x10, nullptr, 0));
        EXPECT_TRUE(Wire().empty());
        return;
    }
    // Address and register, then a stop; a device that is absent fails the address phase.
    EXPECT_TRUE(bus_.ReadBytes(0, kHdmiMap, 0x10, nullptr, 0));
    EXPECT_TRUE(bus_.WriteBytes(0, kHdmiMap, 0x10, nullptr, 0));
    EXPECT_FALSE(bus_.ReadBytes(0, kNobody, 0x10, nullptr, 0));
    const std::vector<TraceEntry> wire = Wire();
    ASSERT_GE(wire.size(), 6u);
    for (size_t i = 0; i < 6; i += 3) {
        EXPECT_TRUE(Starts(wire[i], "start")) << wire[i].what;
        EXPECT_TRUE(Starts(wire[i + 1], "write") && wire[i + 1].value == 0x10);
        EXPECT_TRUE(Starts(wire[i + 2], "stop")) << wire[i + 2].what;
    }
    EXPECT_EQ(Count("restart"), 0u);
}

TEST(I2cBusWithoutMaster, EveryOperationFailsAtOnce) {
    I2cBus bus;
    EXPECT_EQ(bus.Initialize(0, kI2cBusHz), STATUS_SUCCESS);
    EXPECT_TRUE(bus.CombinedCommands());
    EXPECT_EQ(bus.Initialize(kDefaultCoreClockHz, 0), STATUS_INVALID_PARAMETER);
    UCHAR value = 0x5A;
    const UCHAR data[] = {1};
    EXPECT_FALSE(bus.ReadByte(0, 0x98, 0, &value));
    EXPECT_FALSE(bus.WriteBytes(0, 0x98, 0, data, 1));
    EXPECT_EQ(value, 0x5A);
}

TEST(I2cDivider, FollowsTheCoreClock) {
    EXPECT_EQ(I2cDivider(125000000, 100000), 624u);
    EXPECT_EQ(I2cDivider(0, 100000), 624u);
    EXPECT_EQ(I2cDivider(100000000, 400000), 124u);
    EXPECT_EQ(I2cDivider(100000, 100000), 0u);  // slower core than the bus: no underflow
}

}  // namespace
}  // namespace qn::board::test
