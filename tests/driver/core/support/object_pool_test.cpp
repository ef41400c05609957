// The object pool: entries handed out zeroed and listed in order, its statistics, its limit, and
// the fail-fast stop on a corrupted in-use link.
#include "driver/core/support/object_pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "driver/core/support/pool_tags.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/pool_stats.h"
#include "tests/support/kernel_fixture.h"

namespace {

struct Item {
    ULONG64 Value;
    LIST_ENTRY Link;  // not at the start: the pool must honour the offset
    ULONG Untouched;  // never set by the fill: must read zero
};

class ObjectPoolTest : public qn::test::KernelTest {
  protected:
    void TearDown() override {
        pool_.Delete();
        KernelTest::TearDown();
    }
    void Init(ULONG limit = 0, USHORT depth = 0) {
        ASSERT_EQ(pool_.Initialize(sizeof(Item), offsetof(Item, Link), limit, depth),
                  STATUS_SUCCESS);
    }
    Item* Take(ULONG64 value) {
        return pool_.Allocate<Item>([&](Item& item) { item.Value = value; });
    }
    std::vector<ULONG64> Values() {
        std::vector<ULONG64> values;
        SpinLockGuard guard(pool_.Lock());
        pool_.ForEachLocked<Item>([&](Item& item) { values.push_back(item.Value); });
        return values;
    }

    ObjectPool pool_;
};

TEST_F(ObjectPoolTest, EntriesAreZeroedFilledAndListedOldestFirst) {
    Init();
    Item* a = Take(1);
    Item* b = Take(2);
    Item* c = Take(3);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(Values(), (std::vector<ULONG64>{1, 2, 3}));
    b->Untouched = 0xDEADBEEF;
    pool_.Free(b);
    EXPECT_EQ(Values(), (std::vector<ULONG64>{1, 3}));
    // The lookaside list hands the same memory back: it must come zeroed again.
    Item* d = Take(4);
    ASSERT_EQ(d, b);
    EXPECT_EQ(d->Untouched, 0u);
    EXPECT_EQ(Values(), (std::vector<ULONG64>{1, 3, 4}));
    EXPECT_EQ(pool_.InUse(), 3u);
    pool_.FreeAll();
    EXPECT_EQ(Values(), std::vector<ULONG64>{});
    EXPECT_EQ(pool_.InUse(), 0u);
}

TEST_F(ObjectPoolTest, StatisticsCountCacheHitsAndMisses) {
    Init(0, 2);  // the lookaside list keeps two freed entries
    Item* items[3] = {Take(1), Take(2), Take(3)};
    for (Item* item : items)
        pool_.Free(item);
    ObjectPoolStatistics s = pool_.Statistics();
    EXPECT_EQ(s.Allocations, 3u);
    EXPECT_EQ(s.LookasideMisses, 3u);
    EXPECT_EQ(s.Frees, 3u);
    EXPECT_EQ(s.FreeMisses, 1u);  // the third did not fit in the cache
    EXPECT_EQ(plat::pool::LiveBlocks(kLookasidePoolTag), 2u);

    Take(4);
    Take(5);
    s = pool_.Statistics();
    EXPECT_EQ(s.Allocations, 5u);
    EXPECT_EQ(s.LookasideMisses, 3u);  // both came from the cache
    EXPECT_EQ(s.InUse, 2u);
    pool_.Delete();
    EXPECT_EQ(plat::pool::LiveBlocks(kLookasidePoolTag), 0u);
}

TEST_F(ObjectPoolTest, LimitAndPoolFailureRefuseWithoutCountingAnEntry) {
    Init(2);
    Item* a = Take(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(Take(2), nullptr);
    EXPECT_EQ(Take(3), nullptr);
    pool_.Free(a);
    EXPECT_NE(Take(4), nullptr);
    pool_.FreeAll();

    plat::faults::Arm(plat::pool::FaultPointForTag(kLookasidePoolTag), 0, -1);
    pool_.Delete();  // an empty cache: the next allocation must come from the pool
    Init(2);
    EXPECT_EQ(Take(5), nullptr);
    EXPECT_EQ(pool_.InUse(), 0u);
    plat::faults::DisarmAll();
    EXPECT_NE(Take(6), nullptr);
    EXPECT_NE(Take(7), nullptr);  // the failed attempt did not use up the limit
}

TEST_F(ObjectPoolTest, InitializeRefusesALinkOutsideTheEntry) {
    EXPECT_EQ(pool_.Initialize(sizeof(LIST_ENTRY) - 1, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(pool_.Initialize(sizeof(Item), sizeof(Item) - 8), STATUS_INVALID_PARAMETER);
    Init();
    EXPECT_EQ(pool_.Initialize(sizeof(Item), 0), STATUS_INVALID_PARAMETER);
}

using ObjectPoolDeathTest = ObjectPoolTest;

TEST_F(ObjectPoolDeathTest, CorruptedLinkStopsTheSystem) {
    Init();
    Item* first = Take(1);
    Item* second = Take(2);
    LIST_ENTRY stray{};
    // Each corruption is caught by the next insert or removal that touches it.
    EXPECT_DEATH(
        {
            first->Link.Flink = &stray;
            pool_.Free(first);
        },
        "corrupted list entry");
    EXPECT_DEATH(
        {
            second->Link.Blink = &stray;
            pool_.Free(first);
        },
        "corrupted list entry");
    EXPECT_DEATH(
        {
            second->Link.Flink = &stray;
            Take(3);
        },
        "corrupted list entry");
}

}  // namespace
