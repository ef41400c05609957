// The graph clock: stream time on the platform clock, following its state.
#include <gtest/gtest.h>

#include "platform/kernel/host/clock.h"
#include "platform/ks/client/client.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test::ks {
namespace {

using plat::clock::kMillisecond;
using plat::ks::client::Caller;
using plat::ks::client::Client;
using plat::ks::client::Handle;

// A user-mode client and the one clock the test creates with it. Readings go through Time(), which
// also checks that the call succeeded, so a test only compares stream times in platform clock
// units.
class ClockTest : public qn::test::KernelTest {
  protected:
    LONGLONG Time() {
        // Starts at -1 so that a call which writes nothing cannot pass for the zero the test
        // expects while the clock is stopped.
        LONGLONG t = -1;
        EXPECT_EQ(client_.ClockTime(clock_, &t), STATUS_SUCCESS);
        return t;
    }
    Client client_{Caller::User};
    Handle clock_ = 0;
};

TEST_F(ClockTest, RunsOnlyWhileRunningAndStartsAgainFromZeroAfterAStop) {
    ASSERT_EQ(client_.CreateClock(&clock_), STATUS_SUCCESS);
    plat::clock::SleepFor(5 * kMillisecond);
    EXPECT_EQ(Time(), 0);
    ASSERT_EQ(client_.SetClockState(clock_, KSSTATE_RUN), STATUS_SUCCESS);
    plat::clock::SleepFor(30 * kMillisecond);
    // Exact equality works only because SleepFor moves the platform clock by precisely the time
    // asked for.
    EXPECT_EQ(Time(), 30 * kMillisecond);
    ASSERT_EQ(client_.SetClockState(clock_, KSSTATE_PAUSE), STATUS_SUCCESS);
    plat::clock::SleepFor(100 * kMillisecond);
    EXPECT_EQ(Time(), 30 * kMillisecond);
    ASSERT_EQ(client_.SetClockState(clock_, KSSTATE_RUN), STATUS_SUCCESS);
    plat::clock::SleepFor(10 * kMillisecond);
    // 30 ms from the first run plus 10 ms from the second; the 100 ms slept in pause do not count.
    EXPECT_EQ(Time(), 40 * kMillisecond);
    ASSERT_EQ(client_.SetClockState(clock_, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(Time(), 0);
    // The KSSTATE values run from 0 (stop) to 3 (run), so 7 names no state.
    EXPECT_EQ(client_.SetClockState(clock_, static_cast<KSSTATE>(7)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(client_.Close(clock_), STATUS_SUCCESS);
    LONGLONG t = 0;
    EXPECT_EQ(client_.ClockTime(clock_, &t), STATUS_INVALID_HANDLE);
}

}  // namespace
}  // namespace qn::test::ks
