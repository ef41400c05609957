// A register read that answers all ones once (a glitch on the bus) while frames arrive: the
// interrupt routine reads again rather than leave a delivered interrupt unacknowledged, so the
// board model never reports one (the fixture fails the test on any such report).
#include <gtest/gtest.h>

#include <memory>

#include "sim/core/fault_points.h"
#include "sim/video/signal_source.h"
#include "tests/driver/core/device/device_fixture.h"

namespace qn::test {
namespace {

TEST_F(DeviceTest, ATransientAllOnesReadLeavesNoInterruptUnacknowledged) {
    ASSERT_NE(Make("kauri"), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    ASSERT_TRUE(fn().ConnectSource(0, std::make_shared<sim::TestPatternSource>(
                                          sim::SignalTiming::P720(60), sim::SignalColour{})));
    Advance(500 * kMillisecond);  // the input locks and frames are captured
    const uint64_t handled = device().InterruptsHandled();
    // One read of all ones at a different moment each time: the first read after the glitch is
    // armed is, more often than not, the interrupt routine's.
    for (int i = 0; i < 60; ++i) {
        plat::faults::Arm(sim::faults::kReadsAllOnes, static_cast<uint64_t>(i % 5), 1);
        Advance(3 * kMillisecond + i * kMillisecond / 7);
    }
    plat::faults::Disarm(sim::faults::kReadsAllOnes);
    Advance(300 * kMillisecond);  // past the model's acknowledge time-out
    EXPECT_GT(device().InterruptsHandled(), handled);
    EXPECT_EQ(system_->board().trace().ViolationCount(), 0u) << Violations();
    Teardown();
}

}  // namespace
}  // namespace qn::test
