/*
 * Exercises deferred procedure calls and kernel timers, including how they share the platform
 * clock with scheduled hardware events. The tests queue a callback that writes into a DpcRecord,
 * move time on by sleeping or waiting, then flush the DPC queue before they read the record. Where
 * an entry has to stay queued, a spinning callback is put in front of it first. Due times are
 * compared exactly, so the tests rely on a clock that does not drift with real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/support/kernel_fixture.h"

namespace {

using plat::clock::kMillisecond;

class DpcTimerTest : public qn::test::KernelTest {};

// What a callback saw when it ran. Some fields are plain, not atomic, so tests read them after
// KeFlushQueuedDpcs has returned.
struct DpcRecord {
    std::atomic<int> runs{0};
    std::atomic<int> irql{-1};
    PVOID arg1 = nullptr;
    // Several records can point at the same vector to log their relative order; null turns the
    // logging off.
    std::vector<int>* order = nullptr;
    int id = 0;
    int64_t lastRun = -1;
};

void RecordDpc(PKDPC, PVOID context, PVOID a1, PVOID) {
    auto* r = static_cast<DpcRecord*>(context);
    r->irql = KeGetCurrentIrql();
    r->arg1 = a1;
    r->lastRun = plat::clock::Now();
    if (r->order != nullptr)
        r->order->push_back(r->id);
    // Counted last, so whoever sees the new count also sees the fields written before it.
    ++r->runs;
}

void BlockingDpc(PKDPC, PVOID context, PVOID, PVOID) {
    // Keeps the DPC thread busy until the test lets it go.
    auto* go = static_cast<std::atomic<bool>*>(context);
    // Spins because code at DISPATCH_LEVEL must not block. The flag has to be set before the queue
    // is flushed, or the flush would wait forever.
    while (!go->load()) {
    }
}

TEST_F(DpcTimerTest, DpcInsertedWhileQueuedIsRefusedAndRunsOnce) {
    std::atomic<bool> go{false};
    KDPC blocker;
    KeInitializeDpc(&blocker, BlockingDpc, &go);
    DpcRecord record;
    KDPC dpc;
    KeInitializeDpc(&dpc, RecordDpc, &record);
    int first = 1, second = 2;
    ASSERT_TRUE(KeInsertQueueDpc(&blocker, nullptr, nullptr));
    EXPECT_TRUE(KeInsertQueueDpc(&dpc, &first, nullptr));
    // The DPC is still waiting behind the blocker, so this insert is refused and its argument
    // dropped; arg1 therefore stays &first.
    EXPECT_FALSE(KeInsertQueueDpc(&dpc, &second, nullptr));
    go = true;
    KeFlushQueuedDpcs();
    EXPECT_EQ(record.runs.load(), 1);
    EXPECT_EQ(record.arg1, &first);
    EXPECT_EQ(record.irql.load(), DISPATCH_LEVEL);
}

TEST_F(DpcTimerTest, RemovedDpcDoesNotRun) {
    std::atomic<bool> go{false};
    KDPC blocker;
    KeInitializeDpc(&blocker, BlockingDpc, &go);
    DpcRecord record;
    KDPC dpc;
    KeInitializeDpc(&dpc, RecordDpc, &record);
    KeInsertQueueDpc(&blocker, nullptr, nullptr);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    // The first call takes the DPC off the queue and returns TRUE; the second finds nothing to
    // remove.
    EXPECT_TRUE(KeRemoveQueueDpc(&dpc));
    EXPECT_FALSE(KeRemoveQueueDpc(&dpc));
    go = true;
    KeFlushQueuedDpcs();
    EXPECT_EQ(record.runs.load(), 0);
}

TEST_F(DpcTimerTest, OneShotTimerSignalsAndQueuesItsDpcAtItsDueTime) {
    DpcRecord record;
    KDPC dpc;
    KeInitializeDpc(&dpc, RecordDpc, &record);
    KTIMER timer;
    KeInitializeTimer(&timer);
    const int64_t start = plat::clock::Now();
    // A negative due time is relative to now. FALSE means the timer was not already set.
    EXPECT_FALSE(KeSetTimer(&timer, MakeLargeInteger(-100 * kMillisecond), &dpc));
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(plat::clock::Now() - start, 100 * kMillisecond);
    // The wait ends when the timer is signalled, which does not prove that its DPC has run yet.
    KeFlushQueuedDpcs();
    EXPECT_EQ(record.runs.load(), 1);
    EXPECT_EQ(record.lastRun - start, 100 * kMillisecond);
    // A notification timer stays signalled after a satisfied wait. Having expired, it is no longer
    // queued, so cancelling returns FALSE.
    EXPECT_TRUE(KeReadStateTimer(&timer));
    EXPECT_FALSE(KeCancelTimer(&timer));
}

TEST_F(DpcTimerTest, PeriodicTimerFiresEveryPeriodUntilCancelled) {
    DpcRecord record;
    KDPC dpc;
    KeInitializeDpc(&dpc, RecordDpc, &record);
    KTIMER timer;
    KeInitializeTimerEx(&timer, SynchronizationTimer);
    const int64_t start = plat::clock::Now();
    // The due time counts in 100-nanosecond units but the period is in milliseconds, hence the
    // bare 20.
    KeSetTimerEx(&timer, MakeLargeInteger(-10 * kMillisecond), 20, &dpc);
    plat::clock::SleepFor(75 * kMillisecond);  // due at 10, 30, 50, 70
    KeFlushQueuedDpcs();
    EXPECT_EQ(record.runs.load(), 4);
    EXPECT_EQ(record.lastRun - start, 70 * kMillisecond);
    // A periodic timer is queued again after each expiry, so cancelling still finds it.
    EXPECT_TRUE(KeCancelTimer(&timer));
    plat::clock::SleepFor(100 * kMillisecond);
    KeFlushQueuedDpcs();
    EXPECT_EQ(record.runs.load(), 4);
}

TEST_F(DpcTimerTest, SettingATimerAgainReplacesItsDueTime) {
    KTIMER timer;
    KeInitializeTimer(&timer);
    const int64_t start = plat::clock::Now();
    EXPECT_FALSE(KeSetTimer(&timer, MakeLargeInteger(-50 * kMillisecond), nullptr));
    // TRUE reports that the timer was pending. The wait then ends at 200 ms, not at the 50 ms set
    // first.
    EXPECT_TRUE(KeSetTimer(&timer, MakeLargeInteger(-200 * kMillisecond), nullptr));
    KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, nullptr);
    EXPECT_EQ(plat::clock::Now() - start, 200 * kMillisecond);
}

TEST_F(DpcTimerTest, TimersAndHardwareEventsRunInDueOrder) {
    std::vector<int> order;
    DpcRecord a, b;
    a.order = b.order = &order;
    a.id = 1;
    b.id = 2;
    KDPC dpcA, dpcB;
    KeInitializeDpc(&dpcA, RecordDpc, &a);
    KeInitializeDpc(&dpcB, RecordDpc, &b);
    KTIMER ta, tb;
    KeInitializeTimer(&ta);
    KeInitializeTimer(&tb);
    // The timer set first is due last, so the order {2, 1} can come only from the due times.
    KeSetTimer(&ta, MakeLargeInteger(-30 * kMillisecond), &dpcA);
    KeSetTimer(&tb, MakeLargeInteger(-10 * kMillisecond), &dpcB);
    std::atomic<int64_t> hardwareAt{-1};
    const int64_t start = plat::clock::Now();
    plat::clock::ScheduleAt(start + 20 * kMillisecond, [&] { hardwareAt = plat::clock::Now(); });
    plat::clock::SleepFor(40 * kMillisecond);
    KeFlushQueuedDpcs();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    EXPECT_EQ(hardwareAt.load() - start, 20 * kMillisecond);
    const auto id =
        plat::clock::ScheduleAt(plat::clock::Now() + kMillisecond, [&] { hardwareAt = -2; });
    // The callback captures a local by reference, so it must have run or been cancelled before the
    // test returns. The sleep goes past its due time to show that it stays silent.
    EXPECT_TRUE(plat::clock::Cancel(id));
    plat::clock::SleepFor(5 * kMillisecond);
    EXPECT_NE(hardwareAt.load(), -2);
}

}  // namespace
