// Power transitions of the device, the mailbox against a device that does not run, and a stop
// while interrupts and mailbox posts are in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "driver/board/registers/device_registers.h"
#include "driver/core/support/pool_tags.h"
#include "platform/kernel/host/pool_stats.h"
#include "sim/blocks/global_block.h"
#include "tests/driver/core/device/device_fixture.h"
#include "tests/driver/core/device/recording_hooks.h"
#include "tests/support/system_thread.h"

namespace qn::test {
namespace {

constexpr int64_t kSettle = 2 * kMillisecond + kMillisecond / 2;

class DevicePowerTest : public DeviceTest {
  protected:
    IdleServiceWork idleWork_;  // outlives the device, which the fixture removes after the test

    void ExpectRunning() {
        EXPECT_EQ(device().State(), DeviceState::Running);
        EXPECT_TRUE(device().ServiceThreadRunning());
        EXPECT_NE(KeReadStateEvent(device().DeviceStartedEvent()), 0);
        EXPECT_TRUE(fn().Interrupts().Enabled());
        EXPECT_NE(device().Input(0), nullptr);
    }
    void ExpectAsleep() {
        EXPECT_EQ(device().State(), DeviceState::Suspended);
        EXPECT_FALSE(device().ServiceThreadRunning());
        EXPECT_EQ(KeReadStateEvent(device().DeviceStartedEvent()), 0);
        EXPECT_FALSE(fn().Interrupts().Enabled());
        EXPECT_EQ(device().Mailbox().PostCommand(5), STATUS_DEVICE_NOT_READY);
        EXPECT_EQ(device().Input(0), nullptr);
    }
    // An audio block interrupt reaches channel 0's subscribers.
    bool InterruptWorks() {
        NotificationSubscriber* s = device().Notifiers().Subscribe(0, 0x1000, nullptr);
        {
            std::lock_guard lock(system_->board().model().Lock());
            fn().AudioEngine().Signal(5);
        }
        Advance(kSettle);
        const bool seen = device().Notifiers().TakeBits(0, s) == 0x1000;
        device().Notifiers().Unsubscribe(0, s);
        return seen;
    }
};

TEST_F(DevicePowerTest, SleepAndWakeCycles) {
    Make("kauri");
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    uint64_t clock = fn().Clock().Counter();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        Advance(10 * kMillisecond);
        ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
        ExpectAsleep();
        EXPECT_EQ(device().BoardMemory().FreeBytes(), 0u);
        Advance(10 * kMillisecond);
        ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
        ExpectRunning();
        EXPECT_GT(device().BoardMemory().FreeBytes(), 0u);
        EXPECT_TRUE(InterruptWorks());
        // The hardware clock carries on from where it stopped.
        const uint64_t now = fn().Clock().Counter();
        EXPECT_GT(now, clock);
        clock = now;
    }
}

TEST_F(DevicePowerTest, PowerPairsThatDoNothing) {
    // A stopped device neither sleeps nor wakes.
    ASSERT_NE(Make("kauri", {.start = false}), nullptr);
    device().SetPower(nullptr, PowerDeviceD3, PowerDeviceD0);
    EXPECT_EQ(device().State(), DeviceState::Stopped);
    device().SetPower(nullptr, PowerDeviceD0, PowerDeviceD3);
    EXPECT_EQ(device().State(), DeviceState::Stopped);
    EXPECT_FALSE(device().ServiceThreadRunning());

    // A running device does not wake, and other pairs do nothing. The service thread idles: its
    // own work (acknowledging the receivers' start-up events) would write registers whenever it
    // gets to run, which says nothing about the power requests.
    device().SetServiceWork(&idleWork_);
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    system_->board().trace().Clear();
    device().SetPower(nullptr, PowerDeviceD0, PowerDeviceD3);
    device().SetPower(nullptr, PowerDeviceD2, PowerDeviceD0);
    device().SetPower(nullptr, PowerDeviceD0, PowerDeviceD1);
    ExpectRunning();
    EXPECT_TRUE(system_->board().trace().Entries(qn::sim::TraceKind::RegisterWrite).empty());
}

TEST_F(DevicePowerTest, StopAfterSleepShutsDownOnce) {
    Make("kauri");
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    system_->board().trace().Clear();
    ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
    EXPECT_EQ(device().State(), DeviceState::Stopped);
    // Nothing of the shut-down again: capture engines, interrupt enable, time base, engines.
    for (const auto& e : system_->board().trace().Entries(qn::sim::TraceKind::RegisterWrite)) {
        EXPECT_NE(e.address, ChannelRegister(0, kCaptureEnginesControl));
        EXPECT_NE(e.address, BlockBase::kInterrupts + InterruptRegister::kEnable);
        EXPECT_NE(e.address, BlockBase::kTimeBase + TimeBaseRegister::kControl);
        EXPECT_NE(e.address, BlockBase::kPatternWriter0 + kPatternWriterStatus);
    }
    // And it starts again.
    ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(device().State(), DeviceState::Stopped);
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    ExpectRunning();
}

// A board that does not come back from D3 leaves the device suspended (no thread, no started
// event, commands refused), and a later D0 brings it back.
TEST_F(DevicePowerTest, WakeThatFailsStaysSuspended) {
    Make("kauri");
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    fn().Global().SetReadyAt(qn::sim::GlobalBlock::kNeverReady);
    ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    ExpectAsleep();

    fn().Global().SetReadyAt(plat::clock::Now());
    ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    ExpectRunning();
    EXPECT_TRUE(InterruptWorks());
}

// A wake that fails at any allocation, also after the input objects were built again, leaves the
// device asleep without them and without anything the wake took; the next D0 brings it back.
TEST_F(DevicePowerTest, WakeThatFailsAtAnAllocation) {
    Make("kauri");
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    const uint64_t asleepBlocks = plat::pool::LiveBlocks(kDriverPoolTag);
    unsigned failedWakes = 0;
    for (uint64_t n = 0;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        plat::faults::Arm(plat::pool::kFaultAny, n, 1);
        ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
        const bool hit = plat::faults::Failures(plat::pool::kFaultAny) > 0;
        plat::faults::DisarmAll();
        if (device().State() == DeviceState::Suspended) {
            ++failedWakes;
            ExpectAsleep();
            ASSERT_EQ(plat::pool::LiveBlocks(kDriverPoolTag), asleepBlocks)
                << plat::pool::LeakReport();
            // The system holds the device in D0 now; the next try starts from D3 again.
            ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
        } else {
            ExpectRunning();
            ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
            if (!hit)
                break;
        }
        ASSERT_LT(n, 1000u);
    }
    EXPECT_GE(failedWakes, 2u);  // the input object and the software timer queue at least
    ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    ExpectRunning();
}

TEST_F(DevicePowerTest, MailboxServesOnlyARunningDevice) {
    ASSERT_NE(Make("kauri", {.start = false}), nullptr);
    EXPECT_EQ(device().Mailbox().PostCommand(4, nullptr, 0, 0x100), STATUS_DEVICE_NOT_READY);
    ASSERT_EQ(system_->Start(), STATUS_SUCCESS);
    // The thread answers: it selects the input and keeps the choice; a code it does not know is
    // refused.
    EXPECT_EQ(device().Mailbox().PostCommand(4, nullptr, 0, 0x100), STATUS_SUCCESS);
    EXPECT_EQ(device().Settings().Values().videoInputSource, 0x100u);
    EXPECT_EQ(device().Mailbox().PostCommand(99), STATUS_INVALID_DEVICE_REQUEST);
    ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
    EXPECT_EQ(device().Mailbox().PostCommand(4, nullptr, 0, 0x100), STATUS_DEVICE_NOT_READY);
}

// Stop while the board interrupts every 100 us and four threads keep posting commands: the stop
// completes, every post gets an answer, and nothing is left behind.
TEST_F(DevicePowerTest, StopWhileInterruptsAndPostsAreInFlight) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Make("kauri");
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        std::atomic<bool> running{true};
        std::atomic<int> answered{0};
        // The board: a source every 100 us, from the hardware thread, until told to stop.
        auto board = &system_->board();
        std::function<void()> tick;
        tick = [&, board] {
            if (!running)
                return;
            {
                std::lock_guard lock(board->model().Lock());
                board->function(0).AudioEngine().Signal(5);
                board->function(0).TransferEngine(2).Signal(10);
            }
            plat::clock::ScheduleAt(plat::clock::Now() + 1000, tick);
        };
        plat::clock::ScheduleAt(plat::clock::Now() + 1000, tick);
        std::vector<std::unique_ptr<SystemThread>> posters;
        for (int i = 0; i < 4; ++i) {
            posters.push_back(std::make_unique<SystemThread>([&] {
                ULONG source = 0;
                for (;;) {
                    const NTSTATUS status =
                        device().Mailbox().PostCommand(5, &source, sizeof source, 0);
                    ++answered;
                    if (status == STATUS_DEVICE_NOT_READY)
                        return;
                    EXPECT_EQ(status, STATUS_SUCCESS);
                    plat::clock::SleepFor(kMillisecond / 3);
                }
            }));
        }
        Advance(20 * kMillisecond + round * kMillisecond / 7);
        ASSERT_EQ(system_->Stop(), STATUS_SUCCESS);
        for (auto& p : posters)
            p->Join();
        running = false;
        Advance(kMillisecond);
        EXPECT_GT(answered.load(), 4);
        EXPECT_EQ(device().State(), DeviceState::Stopped);
        EXPECT_FALSE(device().ServiceThreadRunning());
        EXPECT_GT(device().InterruptsHandled(), 10u);
        Teardown();
    }
}

}  // namespace
}  // namespace qn::test
