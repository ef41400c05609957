#include <gtest/gtest.h>

#include "tests/sim/sim_fixture.h"

namespace qn::sim::test {
namespace {

constexpr uint32_t kBase = TimeBase::kBase;
constexpr uint32_t kControl = kBase + TimeBase::kControl;
constexpr uint32_t kLow = kBase + TimeBase::kCounterLow, kHigh = kBase + TimeBase::kCounterHigh;
constexpr uint32_t kCompareLow = kBase + TimeBase::kCompareLow;
constexpr uint32_t kCompareHigh = kBase + TimeBase::kCompareHigh;
constexpr uint32_t kTimeBaseBit = 1u << 9;

class TimeBaseTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        Make("ginkgo");
        W(InterruptController::kBase + InterruptController::kMask, 0x1FF3);
    }
    void Load(uint64_t value) {
        W(kHigh, static_cast<uint32_t>(value >> 32));
        W(kLow, static_cast<uint32_t>(value));
    }
    void SetCompare(uint64_t value) {
        W(kCompareHigh, static_cast<uint32_t>(value >> 32));
        W(kCompareLow, static_cast<uint32_t>(value));
    }
    uint32_t Status() { return R(InterruptController::kBase + InterruptController::kStatus); }
};

TEST_F(TimeBaseTest, CounterFollowsTheVirtualClockInHundredNanosecondUnits) {
    Load(0x0000001200000000);
    Advance(kSecond);
    // Each counter read costs one tick of bus time: the low word is read one tick after the high.
    const uint32_t high = R(kHigh);
    const uint32_t low = R(kLow);
    EXPECT_EQ(high, 0x12u);
    EXPECT_EQ(low, 10000000u + 1);
    // The ticks reads cost do not add up: once the clock has moved on, the counter is the
    // clock's again (a board clock that ran ahead a tick per read would drift from the host's).
    Advance(250 * kMillisecond);
    EXPECT_EQ(R(kLow), 12500000u);
    // The other function of the board has a counter of its own.
    EXPECT_LT(R(kHigh, 1), 0x12u);
}

TEST_F(TimeBaseTest, CounterKeepsMovingBetweenTheHighAndLowReads) {
    Load(0x00000004FFFFFFFF);
    const uint32_t high = R(kHigh);  // 0x4 while the counter is at 0x4_FFFFFFFF
    const uint32_t low = R(kLow);    // wrapped: 0x5_00000000
    EXPECT_EQ(high, 4u);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(R(kHigh), 5u);  // a second high read tells the torn pair apart
}

TEST_F(TimeBaseTest, CompareRaisesItsInterruptOnceTheCounterGetsThere) {
    Load(1000);
    SetCompare(1000 + 5 * kMillisecond);
    W(kControl, 1);
    Advance(5 * kMillisecond - 1);
    EXPECT_EQ(Status() & kTimeBaseBit, 0u);
    Advance(1);
    EXPECT_EQ(Status() & kTimeBaseBit, kTimeBaseBit);

    // Writing 0 acknowledges and disables; enabling again with the compare value already passed
    // fires at once, with a later compare value it waits.
    W(kControl, 0);
    EXPECT_EQ(Status() & kTimeBaseBit, 0u);
    W(kControl, 1);
    EXPECT_EQ(Status() & kTimeBaseBit, kTimeBaseBit);
    W(kControl, 0);
    SetCompare(fn().Clock().Counter() + kMillisecond);
    W(kControl, 1);
    EXPECT_EQ(Status() & kTimeBaseBit, 0u);
    Advance(kMillisecond);
    EXPECT_EQ(Status() & kTimeBaseBit, kTimeBaseBit);
    W(kControl, 0);

    // A compare of all ones never fires; neither does a disabled compare.
    SetCompare(~0ull);
    W(kControl, 1);
    Advance(10 * kSecond);
    EXPECT_EQ(Status() & kTimeBaseBit, 0u);
    W(kControl, 0);
    SetCompare(0);
    Advance(kSecond);
    EXPECT_EQ(Status() & kTimeBaseBit, 0u);
    // The compare registers read back what was written, high word latched until the low word.
    W(kCompareHigh, 0x77);
    EXPECT_EQ(R(kCompareHigh), 0u);
    W(kCompareLow, 0x88);
    EXPECT_EQ(R(kCompareHigh), 0x77u);
    EXPECT_EQ(R(kCompareLow), 0x88u);
}

TEST_F(TimeBaseTest, LoadingTheCounterMovesAPendingCompare) {
    Load(0);
    SetCompare(kSecond);
    W(kControl, 1);
    Advance(kSecond / 2);
    Load(kSecond / 4);  // set back: three quarters of a second still to go
    Advance(kSecond / 2);
    EXPECT_EQ(Status() & kTimeBaseBit, 0u);
    Advance(kSecond / 4);
    EXPECT_EQ(Status() & kTimeBaseBit, kTimeBaseBit);
    W(kControl, 0);
}

}  // namespace
}  // namespace qn::sim::test
