/*
 * Exercises waiting on events, mutexes, threads and spin locks, along with the IRQL rules for
 * doing so. Time is virtual: when the threads are blocked, the clock jumps to the next due time,
 * which lets tests compare durations exactly and lets short sleeps serve as a way to let other
 * threads reach their wait. Misuse stops the process, so those cases run as death tests in a child
 * process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/system_thread.h"

namespace {

using plat::clock::kMillisecond;
using plat::clock::kSecond;

class WaitTest : public qn::test::KernelTest {};

// Kernel timeouts count in 100-nanosecond units: negative values are relative, positive ones are
// absolute system time, and zero polls without blocking.
LARGE_INTEGER Relative(int64_t t) {
    return MakeLargeInteger(-t);
}

TEST_F(WaitTest, VirtualClockJumpsOverALongWaitAtOnce) {
    // Without the virtual clock, the wait below would take a real hour.
    ASSERT_TRUE(plat::clock::IsVirtual());
    KEVENT never;
    KeInitializeEvent(&never, NotificationEvent, FALSE);
    const int64_t start = plat::clock::Now();
    const auto realStart = std::chrono::steady_clock::now();
    LARGE_INTEGER oneHour = Relative(3600 * kSecond);
    EXPECT_EQ(KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &oneHour),
              STATUS_TIMEOUT);
    EXPECT_EQ(plat::clock::Now() - start, 3600 * kSecond);
    // Real time needs just a loose limit, wide enough for a slow machine yet far below an hour.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(30));

    LARGE_INTEGER counterFrequency;
    const LONGLONG before = KeQueryPerformanceCounter(&counterFrequency).QuadPart;
    LARGE_INTEGER oneSecond = Relative(kSecond);
    KeDelayExecutionThread(KernelMode, FALSE, &oneSecond);
    // The frequency is ticks per second, so a delay of one second must advance the counter by
    // exactly that number.
    EXPECT_EQ(KeQueryPerformanceCounter(nullptr).QuadPart - before, counterFrequency.QuadPart);
}

TEST_F(WaitTest, AbsoluteTimeoutIsSystemTime) {
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    // The positive value is taken as a point in system time, 250 ms from now, not as a duration.
    LARGE_INTEGER due = MakeLargeInteger(now.QuadPart + 250 * kMillisecond);
    const int64_t start = plat::clock::Now();
    KeDelayExecutionThread(KernelMode, FALSE, &due);
    EXPECT_EQ(plat::clock::Now() - start, 250 * kMillisecond);
}

TEST_F(WaitTest, SynchronizationEventReleasesOneWaiterPerSignal) {
    KEVENT ev;
    KeInitializeEvent(&ev, SynchronizationEvent, FALSE);
    std::atomic<int> woken{0};
    auto waiter = [&] {
        KeWaitForSingleObject(&ev, Executive, KernelMode, FALSE, nullptr);
        ++woken;
    };
    qn::test::SystemThread a(waiter), b(waiter);
    plat::clock::SleepFor(10 * kMillisecond);  // both are now blocked
    EXPECT_EQ(woken.load(), 0);
    // One signal releases one of the two waiters and resets the event, so the other stays blocked
    // until the next signal.
    KeSetEvent(&ev, 0, FALSE);
    plat::clock::SleepFor(10 * kMillisecond);
    EXPECT_EQ(woken.load(), 1);
    EXPECT_EQ(KeReadStateEvent(&ev), 0);  // consumed by the waiter
    KeSetEvent(&ev, 0, FALSE);
    a.Join();
    b.Join();
    EXPECT_EQ(woken.load(), 2);
}

TEST_F(WaitTest, NotificationEventReleasesEveryWaiterAndStaysSet) {
    KEVENT ev;
    KeInitializeEvent(&ev, NotificationEvent, FALSE);
    std::atomic<int> woken{0};
    {
        // The threads are destroyed at the end of this scope, and the count of three checked after
        // it relies on their having finished by then.
        std::vector<std::unique_ptr<qn::test::SystemThread>> threads;
        for (int i = 0; i < 3; ++i) {
            threads.push_back(std::make_unique<qn::test::SystemThread>([&] {
                KeWaitForSingleObject(&ev, Executive, KernelMode, FALSE, nullptr);
                ++woken;
            }));
        }
        plat::clock::SleepFor(kMillisecond);
        // Returns the previous state, which was not signalled. KeResetEvent below likewise returns
        // the state before the reset.
        EXPECT_EQ(KeSetEvent(&ev, 0, FALSE), 0);
    }
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(KeReadStateEvent(&ev), 1);
    EXPECT_EQ(KeResetEvent(&ev), 1);
}

TEST_F(WaitTest, WaitForAnyReturnsTheIndexOfTheSignalledObject) {
    // More objects than the three wait blocks built into a thread, so the calls must pass an array
    // of their own.
    constexpr int kCount = 13;
    KEVENT events[kCount];
    PVOID objects[kCount];
    for (int i = 0; i < kCount; ++i) {
        KeInitializeEvent(&events[i], SynchronizationEvent, FALSE);
        objects[i] = &events[i];
    }
    KWAIT_BLOCK blocks[kCount];
    qn::test::SystemThread signaller([&] {
        plat::clock::SleepFor(5 * kMillisecond);
        KeSetEvent(&events[9], 0, FALSE);
    });
    LARGE_INTEGER timeout = Relative(kSecond);
    const int64_t start = plat::clock::Now();
    EXPECT_EQ(KeWaitForMultipleObjects(kCount, objects, WaitAny, Executive, KernelMode, FALSE,
                                       &timeout, blocks),
              STATUS_WAIT_0 + 9);
    EXPECT_EQ(plat::clock::Now() - start, 5 * kMillisecond);
    // Satisfying the wait consumed the synchronization event.
    EXPECT_EQ(KeReadStateEvent(&events[9]), 0);
    // The lowest signalled index wins when several are already set.
    KeSetEvent(&events[4], 0, FALSE);
    // Set after event 4, so a result of 2 reflects the index and not the order of signalling.
    KeSetEvent(&events[2], 0, FALSE);
    EXPECT_EQ(KeWaitForMultipleObjects(kCount, objects, WaitAny, Executive, KernelMode, FALSE,
                                       &timeout, blocks),
              STATUS_WAIT_0 + 2);
    LARGE_INTEGER poll = MakeLargeInteger(0);
    // The previous wait consumed event 2 alone, so this poll finds 4. The next poll finds nothing
    // set and times out at once.
    EXPECT_EQ(KeWaitForMultipleObjects(kCount, objects, WaitAny, Executive, KernelMode, FALSE,
                                       &poll, blocks),
              STATUS_WAIT_0 + 4);
    EXPECT_EQ(KeWaitForMultipleObjects(kCount, objects, WaitAny, Executive, KernelMode, FALSE,
                                       &poll, blocks),
              STATUS_TIMEOUT);
}

TEST_F(WaitTest, MutexIsRecursiveForItsOwnerAndExcludesOthers) {
    KMUTEX mutex;
    KeInitializeMutex(&mutex, 0);
    KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
    // The owner can acquire the mutex again without blocking, but each acquisition needs its own
    // release.
    KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
    std::atomic<bool> acquired{false};
    qn::test::SystemThread other([&] {
        KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
        acquired = true;
        KeReleaseMutex(&mutex, FALSE);
    });
    KeReleaseMutex(&mutex, FALSE);
    // Lets the other thread run into its wait while one acquisition is still outstanding.
    plat::clock::SleepFor(kMillisecond);
    EXPECT_FALSE(acquired.load());  // still held once
    KeReleaseMutex(&mutex, FALSE);
    other.Join();
    EXPECT_TRUE(acquired.load());
    // A state of 1 means the mutex is free.
    EXPECT_EQ(KeReadStateMutex(&mutex), 1);
}

using WaitDeathTest = WaitTest;

// Even a wait of one microsecond may block, which is forbidden at DISPATCH_LEVEL, the 2 in the
// expected message.
TEST_F(WaitDeathTest, BlockingWaitAboveApcLevelStopsTheSystem) {
    EXPECT_DEATH(
        {
            KEVENT ev;
            KeInitializeEvent(&ev, NotificationEvent, FALSE);
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            LARGE_INTEGER t = MakeLargeInteger(-10);
            KeWaitForSingleObject(&ev, Executive, KernelMode, FALSE, &t);
        },
        "KeWaitForSingleObject called at IRQL 2");
}

TEST_F(WaitTest, ZeroTimeoutPollIsAllowedAtDispatchLevel) {
    KEVENT ev;
    KeInitializeEvent(&ev, NotificationEvent, TRUE);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER poll = MakeLargeInteger(0);
    EXPECT_EQ(KeWaitForSingleObject(&ev, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
    // Restored before returning, because the raised level belongs to the thread running the test.
    KeLowerIrql(old);
}

// Acquiring the spin lock raises the level to 2. The mutex is free, yet the wait is refused
// because it has no zero timeout.
TEST_F(WaitDeathTest, MutexAboveApcLevelStopsTheSystem) {
    EXPECT_DEATH(
        {
            KMUTEX mutex;
            KeInitializeMutex(&mutex, 0);
            KSPIN_LOCK lock;
            KeInitializeSpinLock(&lock);
            KIRQL old;
            KeAcquireSpinLock(&lock, &old);
            KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
        },
        "called at IRQL 2");
}

// Ownership belongs to the acquiring thread, so a release from the second thread is an error even
// while the mutex is held.
TEST_F(WaitDeathTest, MutexReleasedByAnotherThreadStopsTheSystem) {
    EXPECT_DEATH(
        {
            KMUTEX mutex;
            KeInitializeMutex(&mutex, 0);
            KeWaitForSingleObject(&mutex, Executive, KernelMode, FALSE, nullptr);
            qn::test::SystemThread other([&] { KeReleaseMutex(&mutex, FALSE); });
        },
        "does not own it");
}

// Four objects exceed the three built-in wait blocks, and the last argument supplies no array.
TEST_F(WaitDeathTest, ManyObjectsWithoutAWaitBlockArrayStopTheSystem) {
    EXPECT_DEATH(
        {
            KEVENT e[4];
            PVOID o[4];
            for (int i = 0; i < 4; ++i) {
                KeInitializeEvent(&e[i], NotificationEvent, FALSE);
                o[i] = &e[i];
            }
            KeWaitForMultipleObjects(4, o, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr);
        },
        "wait block array");
}

// With no timeout and nobody to set the event, the virtual clock has no due time to jump to. The
// test expects a report rather than a hang.
TEST_F(WaitDeathTest, EveryThreadBlockedForeverIsReportedAsADeadlock) {
    EXPECT_DEATH(
        {
            KEVENT never;
            KeInitializeEvent(&never, NotificationEvent, FALSE);
            KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, nullptr);
        },
        "deadlock on the virtual clock");
}

TEST_F(WaitTest, SpinLockRaisesToDispatchLevel) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    {
        // The guard holds the lock until the end of the scope, then releases it and restores the
        // old level, as the checks after the scope confirm.
        SpinLockGuard guard(lock);
        EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
        EXPECT_FALSE(KeTestSpinLock(&lock));
    }
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_TRUE(KeTestSpinLock(&lock));
}

}  // namespace
