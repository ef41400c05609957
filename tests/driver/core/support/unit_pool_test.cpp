// The unit pool: indexes handed out and back, and Acquire waiting while none is free.
#include "driver/core/support/unit_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "platform/kernel/host/clock.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/system_thread.h"

namespace {

using plat::clock::kMillisecond;

class UnitPoolTest : public qn::test::KernelTest {};

TEST_F(UnitPoolTest, CountMustBeOneOrTwo) {
    UnitPool pool;
    EXPECT_EQ(pool.Initialize(0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(pool.Initialize(3), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(pool.Initialize(2), STATUS_SUCCESS);
}

TEST_F(UnitPoolTest, AcquireWaitsForARelease) {
    UnitPool pool;
    ASSERT_EQ(pool.Initialize(1), STATUS_SUCCESS);
    ASSERT_EQ(pool.Acquire(), 0u);
    // The -1 marks that the waiter has not got past Acquire, and 99 is no index of a one-unit
    // pool.
    std::atomic<int64_t> acquiredAt{-1};
    std::atomic<ULONG> index{99};
    qn::test::SystemThread waiter([&] {
        index = pool.Acquire();
        acquiredAt = plat::clock::Now();
    });
    plat::clock::SleepFor(20 * kMillisecond);
    EXPECT_EQ(acquiredAt, -1) << "a unit was handed out twice";
    const int64_t releasedAt = plat::clock::Now();
    pool.Release(0);
    waiter.Join();
    EXPECT_EQ(index, 0u);
    // Simulated time lets the two times be compared exactly: the waiter has to wake at the instant
    // of the release, and a wait that polled with sleeps could show up as a later time.
    EXPECT_EQ(acquiredAt, releasedAt);
}

TEST_F(UnitPoolTest, BadAndRepeatedReleasesAddNoUnit) {
    UnitPool pool;
    ASSERT_EQ(pool.Initialize(2), STATUS_SUCCESS);
    // A set, since either unit may be handed out first.
    const std::set<ULONG> both = {pool.Acquire(), pool.Acquire()};
    EXPECT_EQ(both, (std::set<ULONG>{0, 1}));
    pool.Release(1);
    pool.Release(1);  // already free
    pool.Release(2);  // no such unit
    // Of the three releases only the first counts, so one unit is free and this call takes it. The
    // next Acquire must block.
    EXPECT_EQ(pool.Acquire(), 1u);
    std::atomic<bool> acquired{false};
    qn::test::SystemThread waiter([&] {
        pool.Acquire();
        acquired = true;
    });
    plat::clock::SleepFor(20 * kMillisecond);
    EXPECT_FALSE(acquired) << "a release that freed nothing let a waiter through";
    // Unit 0 is still held, so this release is valid and ends the wait; Join depends on it.
    pool.Release(0);
    waiter.Join();
    EXPECT_TRUE(acquired);
}

TEST_F(UnitPoolTest, TwoWaitersBothGetAUnit) {
    UnitPool pool;
    ASSERT_EQ(pool.Initialize(2), STATUS_SUCCESS);
    pool.Acquire();
    pool.Acquire();
    std::atomic<ULONG> got[2] = {99, 99};
    // Both units are held, so each waiter needs a release of its own. Either may get either unit;
    // the set compared at the end has two members only if the indexes differ.
    qn::test::SystemThread first([&] { got[0] = pool.Acquire(); });
    qn::test::SystemThread second([&] { got[1] = pool.Acquire(); });
    plat::clock::SleepFor(10 * kMillisecond);
    pool.Release(0);
    pool.Release(1);
    first.Join();
    second.Join();
    EXPECT_EQ((std::set<ULONG>{got[0], got[1]}), (std::set<ULONG>{0, 1}));
}

}  // namespace
