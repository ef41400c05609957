// The automatic input scan: stepping through the video inputs while nothing is present, holding
// while a signal is, and resuming after the keep duration once it is lost.
#include <gtest/gtest.h>

#include "driver/board/classes/board_classes.h"
#include "tests/driver/board/classes/fake_input_host.h"
#include "tests/driver/board/classes/measured_receivers.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test {
namespace {

using namespace StatusNotify;

// Drives a single receiver directly, with no combined object above it, on the fake host's clock.
class ScanTest : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(input_.Initialize(&host_, nullptr, 2048, 2160), STATUS_SUCCESS);
    }
    void TearDown() override {
        input_.Close();
        KernelTest::TearDown();
    }
    // What the service thread does after every poll: report presence.
    void Poll() {
        input_.UpdateStatus();
        VideoSignalStatus video;
        input_.GetVideoSignalStatus(&video);
        // Tells the scan whether to hold or resume. Advance alone does not do this, so a test that
        // changes the source has to call Poll for the scan to notice.
        input_.OnSignalPresence(video.state != kSignalNone);
    }

    FakeInputHost host_;
    MeasuredAnalogInput input_;
};

TEST_F(ScanTest, StepsThroughTheInputsWhileNothingIsPresent) {
    input_.SetInputScan(true);
    EXPECT_TRUE(input_.Scanning());
    // The first input is current already: the scan starts there without a change.
    EXPECT_EQ(host_.TakeBits(), kScanStarted);
    // The host's default scan period.
    EXPECT_EQ(host_.NextDue(), 200);
    // HDMI, VGA (dwelling 100 ms longer), component, S-Video, composite, and round again.
    const struct {
        // The time spent on the input before this step, so the 300 belongs to VGA (0x200) and ends
        // with the move to 0x800.
        ULONG wait;
        InputSourceCode selected;
    } steps[] = {{200, 0x200},  {300, 0x800}, {200, 0x2000},
                 {200, 0x1000}, {200, 0x100}, {200, 0x200}};
    for (const auto& step : steps) {
        // One millisecond short of the period nothing may fire; the next one must bring exactly
        // one step.
        EXPECT_EQ(host_.Advance(step.wait - 1, &input_), 0);
        EXPECT_EQ(host_.Advance(1, &input_), 1);
        EXPECT_EQ(input_.GetVideoInput(), step.selected);
        EXPECT_EQ(host_.TakeBits(), kVideoInputChanged);
    }
}

// The period is held between 100 and 1000 ms, with values on and just outside both limits.
TEST_F(ScanTest, ScanPeriodsAreClamped) {
    const struct {
        ULONG period;
        LONGLONG due;
    } cases[] = {{0, 100}, {99, 100}, {100, 100}, {1000, 1000}, {1001, 1000}, {0xFFFFFFFF, 1000}};
    for (const auto& c : cases) {
        host_.scanPeriod = c.period;
        input_.SetInputScan(true);
        EXPECT_EQ(host_.NextDue(), c.due) << c.period;
        // Stopping cancels the timer, so the next round arms it afresh with its own period.
        input_.SetInputScan(false);
        EXPECT_EQ(host_.NextDue(), -1);
    }
}

TEST_F(ScanTest, HoldsWhileASignalIsPresentAndResumesAfterTheKeepDuration) {
    input_.SetInputScan(true);
    // The step comes at 200 ms, which leaves the scan 50 ms into its stay on VGA.
    host_.Advance(250, &input_);  // on VGA now
    input_.source.video = true;
    host_.TakeBits();
    Poll();
    EXPECT_FALSE(input_.Scanning());
    // Masked, because the new signal may raise further video bits that do not matter here.
    EXPECT_EQ(host_.TakeBits() & (kScanStopped | kVideoSignalStatus),
              kScanStopped | kVideoSignalStatus);
    EXPECT_EQ(host_.NextDue(), -1);
    const InputSourceCode held = input_.GetVideoInput();

    // Lost: nothing happens for the keep duration, then the scan starts over from the first
    // input.
    input_.source.video = false;
    Poll();
    host_.TakeBits();
    // The default keep duration is 500 ms, so at 499 the scan must still be waiting on the held
    // input.
    EXPECT_EQ(host_.Advance(499, &input_), 0);
    EXPECT_FALSE(input_.Scanning());
    EXPECT_EQ(input_.GetVideoInput(), held);
    EXPECT_EQ(host_.Advance(1, &input_), 1);
    EXPECT_TRUE(input_.Scanning());
    EXPECT_EQ(input_.GetVideoInput(), kVideoHdmi);
    // The restart goes from VGA back to HDMI, so unlike the very first start it also reports a
    // change of input.
    EXPECT_EQ(host_.TakeBits(), kScanStarted | kVideoInputChanged);
}

TEST_F(ScanTest, SignalBackWithinTheKeepDurationCancelsTheRestart) {
    host_.scanKeep = 5000;  // clamped to 1000
    input_.SetInputScan(true);
    input_.source.video = true;
    Poll();
    input_.source.video = false;
    Poll();
    EXPECT_EQ(host_.NextDue(), 1000);
    // 600 of the 1000 ms have passed when the signal returns, so the restart is still pending and
    // has to be cancelled.
    host_.Advance(600, &input_);
    input_.source.video = true;
    Poll();
    EXPECT_EQ(host_.NextDue(), -1);
    // Well past the time at which the cancelled restart would have come due.
    host_.Advance(5000, &input_);
    EXPECT_FALSE(input_.Scanning());
}

// Presence is remembered from the poll before the scan was enabled, so enabling it neither steps
// nor arms a timer.
TEST_F(ScanTest, EnablingWhileASignalIsPresentDoesNotScan) {
    input_.source.video = true;
    Poll();
    host_.TakeBits();
    input_.SetInputScan(true);
    EXPECT_FALSE(input_.Scanning());
    EXPECT_EQ(host_.TakeBits(), 0u);
    EXPECT_EQ(host_.NextDue(), -1);
    // Enabling again changes nothing; disabling a scan that is not running reports nothing.
    input_.SetInputScan(true);
    input_.SetInputScan(false);
    EXPECT_EQ(host_.TakeBits(), 0u);
}

TEST_F(ScanTest, DisablingCancelsAPendingRestart) {
    input_.SetInputScan(true);
    input_.source.video = true;
    Poll();
    input_.source.video = false;
    Poll();
    // At this point the scan is only waiting out the keep duration. Disabling it must cancel that
    // timer as well, or the scan would start again by itself.
    input_.SetInputScan(false);
    host_.TakeBits();
    EXPECT_EQ(host_.NextDue(), -1);
    host_.Advance(2000, &input_);
    EXPECT_FALSE(input_.Scanning());
    EXPECT_EQ(host_.TakeBits(), 0u);
}

TEST_F(ScanTest, StopsWhenDisabled) {
    input_.SetInputScan(true);
    host_.TakeBits();
    input_.SetInputScan(false);
    EXPECT_FALSE(input_.Scanning());
    EXPECT_EQ(host_.TakeBits(), kScanStopped);
    EXPECT_EQ(host_.NextDue(), -1);
}

TEST_F(ScanTest, OnlyItsOwnTimerItemIsClaimed) {
    FakeInputHost other;
    // An item from another host, which the receiver cannot know. It is freed at the end because
    // that host's destructor expects none left.
    TimerEntry* foreign = other.AllocateTimer(nullptr);
    EXPECT_FALSE(input_.OnInputTimer(foreign));
    EXPECT_FALSE(input_.OnInputTimer(nullptr));
    other.FreeTimer(foreign);
}

TEST(CombinedScanTest, ACombinedBoardScansAcrossItsReceivers) {
    FakeInputHost host;
    InputObject* slots[kInputObjectSlots] = {};
    BoardInfo board;
    // Class 12 lists SDI first and then HDMI, so the first step goes to HDMI and the second wraps
    // round to SDI.
    board.boardClass = 12;
    ASSERT_EQ(CreateInputObjects(board, &host, slots), STATUS_SUCCESS);
    InputObject* o = slots[0];
    o->SetInputScan(true);
    host.TakeBits();
    host.Advance(200, o);
    EXPECT_EQ(o->GetVideoInput(), kVideoHdmi);
    EXPECT_EQ(host.TakeBits() & kVideoInputChanged, kVideoInputChanged);
    host.Advance(200, o);
    EXPECT_EQ(o->GetVideoInput(), kVideoSdi);
    // There is no fixture to clean up here, and the host must outlive the objects, so they are
    // destroyed before it goes out of scope.
    DestroyInputObjects(slots);
}

}  // namespace
}  // namespace qn::test
