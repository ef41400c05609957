// The software timer queue on the virtual clock: alarm times, the due list, cancels that re-arm,
// and entries due in the past.
#include "driver/core/support/software_timer_queue.h"

#include <gtest/gtest.h>

#include "platform/kernel/host/clock.h"
#include "platform/kernel/time.h"
#include "tests/support/kernel_fixture.h"

namespace {

class SoftwareTimerQueueTest : public qn::test::KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        KeInitializeEvent(&owner_, SynchronizationEvent, FALSE);
    }
    void TearDown() override {
        queue_.Destroy();
        KernelTest::TearDown();
    }

    // Waits for `event` at most `ms` milliseconds; returns the time it woke, or -1 on time-out.
    static LONGLONG WakeTime(KEVENT& event, LONGLONG ms = 1000) {
        LARGE_INTEGER timeout = MakeLargeInteger(RelativeMilliseconds(ms));
        if (KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout) != STATUS_WAIT_0)
            return -1;
        return SoftwareTimerQueue::CurrentMilliseconds();
    }

    // The next entry on the due list, waiting for the owner event at most `ms` milliseconds;
    // `at` receives the time it was taken. (The owner event may wake a waiter with the due list
    // already drained: one wake-up can follow several entries.)
    TimerEntry* WaitDue(LONGLONG* at, LONGLONG ms = 1000) {
        const LONGLONG deadline = SoftwareTimerQueue::CurrentMilliseconds() + ms;
        for (;;) {
            *at = SoftwareTimerQueue::CurrentMilliseconds();
            if (TimerEntry* entry = queue_.PopDue())
                return entry;
            if (*at >= deadline)
                return nullptr;
            LARGE_INTEGER timeout = MakeLargeInteger(RelativeMilliseconds(deadline - *at));
            KeWaitForSingleObject(&owner_, Executive, KernelMode, FALSE, &timeout);
        }
    }

    KEVENT owner_{};
    SoftwareTimerQueue queue_;
};

TEST_F(SoftwareTimerQueueTest, EntriesComeDueAtTheirTimesOnTheDueList) {
    ASSERT_EQ(queue_.Create(8, &owner_), STATUS_SUCCESS);
    TimerEntry* a = queue_.AllocateEntry(nullptr);
    TimerEntry* b = queue_.AllocateEntry(nullptr);
    TimerEntry* c = queue_.AllocateEntry(nullptr);
    const LONGLONG t0 = SoftwareTimerQueue::CurrentMilliseconds();
    ASSERT_TRUE(queue_.Schedule(t0 + 30, a));
    ASSERT_TRUE(queue_.Schedule(t0 + 10, b));
    ASSERT_TRUE(queue_.Schedule(t0 + 10, c));
    EXPECT_EQ(queue_.PopDue(), nullptr);

    LONGLONG at = 0;
    EXPECT_EQ(WaitDue(&at), b);  // both fired by one alarm, in heap order
    EXPECT_EQ(at, t0 + 10);
    EXPECT_EQ(queue_.PopDue(), c);
    EXPECT_EQ(queue_.PopDue(), nullptr);

    // A popped entry can be scheduled again.
    ASSERT_TRUE(queue_.Schedule(t0 + 20, b));
    EXPECT_EQ(WaitDue(&at), b);
    EXPECT_EQ(at, t0 + 20);
    EXPECT_EQ(WaitDue(&at), a);
    EXPECT_EQ(at, t0 + 30);
    EXPECT_EQ(WaitDue(&at, 500), nullptr) << "nothing is left to fire";
}

TEST_F(SoftwareTimerQueueTest, CancellingTheEarliestReArmsForTheNext) {
    ASSERT_EQ(queue_.Create(4, &owner_), STATUS_SUCCESS);
    TimerEntry* a = queue_.AllocateEntry(nullptr);
    TimerEntry* b = queue_.AllocateEntry(nullptr);
    const LONGLONG t0 = SoftwareTimerQueue::CurrentMilliseconds();
    ASSERT_TRUE(queue_.Schedule(t0 + 10, a));
    ASSERT_TRUE(queue_.Schedule(t0 + 40, b));
    ASSERT_TRUE(queue_.Cancel(a));
    LONGLONG at = 0;
    EXPECT_EQ(WaitDue(&at), b);
    EXPECT_EQ(at, t0 + 40);
    EXPECT_EQ(queue_.PopDue(), nullptr);

    // Cancelling the last entry stops the alarm.
    ASSERT_TRUE(queue_.Schedule(t0 + 60, a));
    ASSERT_TRUE(queue_.Cancel(a));
    EXPECT_EQ(WaitDue(&at, 200), nullptr);
}

TEST_F(SoftwareTimerQueueTest, EntryDueInThePastIsSignalledAtOnce) {
    ASSERT_EQ(queue_.Create(4, &owner_), STATUS_SUCCESS);
    TimerEntry* a = queue_.AllocateEntry(nullptr);
    TimerEntry* b = queue_.AllocateEntry(nullptr);
    plat::clock::SleepFor(100 * plat::clock::kMillisecond);  // a clock that has run for a while
    const LONGLONG t0 = SoftwareTimerQueue::CurrentMilliseconds();
    ASSERT_TRUE(queue_.Schedule(t0 - 5, a));
    ASSERT_TRUE(queue_.Schedule(t0, b));
    // Signalled before any time passed.
    EXPECT_EQ(KeReadStateEvent(&owner_), 1);
    EXPECT_EQ(SoftwareTimerQueue::CurrentMilliseconds(), t0);
    EXPECT_EQ(queue_.PopDue(), a);
    EXPECT_EQ(queue_.PopDue(), b);
}

TEST_F(SoftwareTimerQueueTest, WithoutAnOwnerTheEntrysOwnEventIsSet) {
    ASSERT_EQ(queue_.Create(4, nullptr), STATUS_SUCCESS);
    KEVENT mine;
    KeInitializeEvent(&mine, NotificationEvent, FALSE);
    TimerEntry* a = queue_.AllocateEntry(&mine);
    TimerEntry* b = queue_.AllocateEntry(nullptr);
    const LONGLONG t0 = SoftwareTimerQueue::CurrentMilliseconds();
    ASSERT_TRUE(queue_.Schedule(t0 + 5, a));
    ASSERT_TRUE(queue_.Schedule(t0 + 5, b));  // no event at all: only the due list
    EXPECT_EQ(WakeTime(mine), t0 + 5);
    EXPECT_EQ(KeReadStateEvent(&owner_), 0);
    // An entry freed while on the due list leaves it.
    queue_.FreeEntry(a);
    EXPECT_EQ(queue_.PopDue(), b);
    EXPECT_EQ(queue_.PopDue(), nullptr);
}

TEST_F(SoftwareTimerQueueTest, DestroyWithEntriesQueuedAndDueLeavesNothing) {
    ASSERT_EQ(queue_.Create(4, &owner_), STATUS_SUCCESS);
    TimerEntry* a = queue_.AllocateEntry(nullptr);
    TimerEntry* b = queue_.AllocateEntry(nullptr);
    const LONGLONG t0 = SoftwareTimerQueue::CurrentMilliseconds();
    ASSERT_TRUE(queue_.Schedule(t0, a));
    ASSERT_TRUE(queue_.Schedule(t0 + 10, b));
    queue_.Destroy();
    KeClearEvent(&owner_);  // set by the entry that was due at once
    EXPECT_EQ(WakeTime(owner_, 50), -1) << "the alarm was stopped";
    // Created again from scratch.
    ASSERT_EQ(queue_.Create(1, &owner_), STATUS_SUCCESS);
    EXPECT_EQ(queue_.PopDue(), nullptr);
}

}  // namespace
