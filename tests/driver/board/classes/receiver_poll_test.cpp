// The status poll every receiver runs (fill, compare with tolerance, commit, notify), the
// comparisons behind it, and the caption queues of the SDI receivers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/driver/board/classes/fake_input_host.h"
#include "tests/driver/board/classes/measured_receivers.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test {
namespace {

using namespace StatusNotify;

class PollTest : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(input_.Initialize(&host_, nullptr, 4096, 2160), STATUS_SUCCESS);
        // Drops whatever initialization reported, so the first Poll shows only the effect of the
        // test's own source.
        host_.TakeBits();
    }
    // The receiver holds a pointer to the host and kernel resources of the fixture, so it is
    // closed before the base class tears down.
    void TearDown() override {
        input_.Close();
        KernelTest::TearDown();
    }
    // Runs one status pass and returns the bits it raised. Taking them clears them, so each call
    // stands for one poll.
    ULONG64 Poll() {
        input_.UpdateStatus();
        return host_.TakeBits();
    }

    FakeInputHost host_;
    MeasuredSdiInput input_;
};

// The five status records a poll can report. The bits for a changed selection are not among them,
// as a poll selects nothing.
constexpr ULONG64 kEverything = kInputSpecificStatus | kVideoSignalStatus | kVideoInputFormat |
                                kAudioSignalStatus | kAudioInputFormat;

TEST_F(PollTest, ASignalArrivingAndLeavingChangesEveryRecordOnce) {
    input_.source.video = input_.source.audio = true;
    EXPECT_EQ(Poll(), kEverything);
    EXPECT_EQ(input_.lastCommitted, kEverything);
    VideoInputFormat format;
    input_.GetVideoInputFormat(&format);
    EXPECT_EQ(format.valid, 1);
    EXPECT_EQ(format.activeWidth, 1920);
    EXPECT_EQ(format.colourFormat, 3);
    AudioInputFormat audio;
    input_.GetAudioInputFormat(&audio);
    EXPECT_EQ(audio.channelPairs, 3);
    EXPECT_EQ(audio.sourceSelector, 1);

    // The source is unchanged, so nothing is raised. The commit hook still runs, and lastCommitted
    // goes from all five bits to 0.
    EXPECT_EQ(Poll(), 0u);
    EXPECT_EQ(input_.lastCommitted, 0u);

    input_.source.video = input_.source.audio = false;
    EXPECT_EQ(Poll(), kEverything);
    VideoSignalStatus video;
    input_.GetVideoSignalStatus(&video);
    EXPECT_EQ(Field(video.state), kSignalNone);
    input_.GetAudioInputFormat(&audio);
    // With the audio gone the record is back at its default, where the local clock is in use; the
    // test source had set this to 0.
    EXPECT_EQ(audio.localClock, 1);
}

// The tolerance is inclusive and works in both directions: with a threshold of 100, a drift of 100
// is no change and 101 is one. A setting of 20000 acts as 10000, so 10001 is reported.
TEST_F(PollTest, FrameDurationDriftWithinTheThresholdIsNoChange) {
    const struct {
        ULONG threshold;
        LONG drift;
        ULONG64 bits;
    } cases[] = {
        {100, 100, 0},
        {100, -100, 0},
        // Beyond it the signal status changes; the capture set-up does not.
        {100, 101, kVideoSignalStatus},
        {100, -101, kVideoSignalStatus},
        {0, 1, kVideoSignalStatus},
        // The threshold is at most 10000.
        {20000, 10000, 0},
        {20000, 10001, kVideoSignalStatus},
    };
    input_.source.video = input_.source.audio = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drift);
        // Start every case from a stored duration of exactly 200000.
        host_.threshold = 0;
        // With the threshold at 0 even a drift left over from the case before is committed, so the
        // stored duration really returns to 200000. The bits of this poll are thrown away.
        input_.source.frameDuration = 200000;
        Poll();
        // Set only after the base value is stored, or the tolerance could keep the old duration in
        // place.
        host_.threshold = c.threshold;
        input_.source.frameDuration = static_cast<ULONG>(200000 + c.drift);
        EXPECT_EQ(Poll(), c.bits);
    }
}

// The rows build on each other, since each poll is compared with the one before. Between the third
// and the fourth row only colour and quantization change, and the last row returns to the detected
// values. A zero means no override.
TEST_F(PollTest, OverridesReplaceWhatWasDetected) {
    input_.source.video = input_.source.audio = true;
    Poll();
    const struct {
        InputOverrides overrides;
        LONG aspectX, aspectY, colour, quantization;
        ULONG64 bits;
    } cases[] = {
        // One aspect component alone leaves the detected ratio.
        {{4, 0, 0, 0}, 16, 9, 3, 2, 0},
        {{0, 3, 0, 0}, 16, 9, 3, 2, 0},
        {{4, 3, 0, 0}, 4, 3, 3, 2, kVideoSignalStatus | kVideoInputFormat},
        {{4, 3, 1, 1}, 4, 3, 1, 1, kVideoSignalStatus | kVideoInputFormat},
        {{0, 0, 0, 0}, 16, 9, 3, 2, kVideoSignalStatus | kVideoInputFormat},
    };
    for (const auto& c : cases) {
        // The receiver picks up the host's overrides on the next poll; no other call is needed.
        host_.overrides = c.overrides;
        EXPECT_EQ(Poll(), c.bits);
        VideoInputFormat format;
        input_.GetVideoInputFormat(&format);
        EXPECT_EQ(format.aspectX, c.aspectX);
        EXPECT_EQ(format.aspectY, c.aspectY);
        EXPECT_EQ(format.colourFormat, c.colour);
        EXPECT_EQ(format.quantization, c.quantization);
    }
}

TEST_F(PollTest, FullCaptionQueuesDropNewEntriesAndKeepTheirOrder) {
    // An empty queue reads as 0, so the pairs queued below start at 1 to stay distinguishable from
    // it.
    EXPECT_EQ(input_.ReadCaption608(), 0);
    const USHORT depth = CaptionRings::kPairDepth;
    // Queues one pair more than the ring holds.
    for (USHORT pair = 1; pair <= depth + 1; ++pair)
        input_.QueueCaption608(pair);
    EXPECT_EQ(host_.TakeBits(), kCaptions);
    // The pair that found the ring full was dropped; the ring still reads in order.
    for (USHORT pair = 1; pair <= depth; ++pair)
        EXPECT_EQ(input_.ReadCaption608(), pair);
    EXPECT_EQ(input_.ReadCaption608(), 0);

    UCHAR big[300];
    for (size_t i = 0; i < sizeof(big); ++i)
        big[i] = static_cast<UCHAR>(i);
    input_.QueueCaption708(big, sizeof(big));  // longer than an entry: refused
    // Packet n starts at big[n] and has 3 + n bytes, so contents and length both identify it. The
    // loop runs once past the depth, and that last packet is dropped.
    for (ULONG n = 0; n <= CaptionRings::kPacketDepth; ++n)
        input_.QueueCaption708(big + n, 3 + n);
    UCHAR packet[kCaption708MaxBytes];
    ULONG length = 0;
    for (ULONG n = 0; n < CaptionRings::kPacketDepth; ++n) {
        ASSERT_TRUE(input_.ReadCaption708(packet, &length));
        EXPECT_EQ(length, 3 + n);
        EXPECT_EQ(std::memcmp(packet, big + n, length), 0);
    }
    // A failed read also sets the length to 0 instead of leaving that of the last packet.
    EXPECT_FALSE(input_.ReadCaption708(packet, &length));
    EXPECT_EQ(length, 0u);
}

// Comparisons of the input-specific record: which differences count.
TEST(StatusComparisonTest, InputSpecificDifferencesThatCount) {
    // Both base records are valid, because a difference in detail counts only when there is a
    // signal.
    InputSpecificStatus hdmi{};
    hdmi.valid = 1;
    hdmi.inputType = kInputTypeHdmi;
    hdmi.hdmi.timing.frameDuration = 166833;
    InputSpecificStatus analog{};
    analog.valid = 1;
    analog.inputType = kInputTypeVga;
    analog.analog.syncType = kSyncSeparate;
    analog.analog.frameDuration = 166833;

    // Each row changes a copy of its base record. values[12] matters only for an interlaced timing
    // and structure3d only with has3d set, while values[4] counts in any case.
    const struct {
        const char* what;
        const InputSpecificStatus& base;
        std::function<void(InputSpecificStatus&)> change;
        bool differs;
    } cases[] = {
        {"3D structure without 3D", hdmi, [](auto& s) { s.hdmi.structure3d = 6; }, false},
        {"3D structure with 3D", hdmi,
         [](auto& s) {
             s.hdmi.has3d = 1;
             s.hdmi.structure3d = 6;
         },
         true},
        {"field 1 of a progressive timing", hdmi, [](auto& s) { s.hdmi.timing.values[12] = 5; },
         false},
        {"field 1 of an interlaced timing", hdmi,
         [](auto& s) {
             s.hdmi.timing.interlaced = 1;
             s.hdmi.timing.values[12] = 5;
         },
         true},
        {"H total", hdmi, [](auto& s) { s.hdmi.timing.values[4] = 2200; }, true},
        {"frame duration within tolerance", hdmi,
         [](auto& s) { s.hdmi.timing.frameDuration += 100; }, false},
        {"frame duration beyond tolerance", hdmi,
         [](auto& s) { s.hdmi.timing.frameDuration += 101; }, true},
        {"sync polarity of separate sync", analog, [](auto& s) { s.analog.hPolarity = 1; }, true},
        {"sync polarity of composite sync", analog,
         [](auto& s) {
             s.analog.syncType = kSyncComposite;
             s.analog.hPolarity = 1;
         },
         true},
        {"applied timing", analog, [](auto& s) { s.analog.applied.type = kTimingDmt; }, true},
        {"alignment value", analog, [](auto& s) { s.analog.hAlignment = 3; }, true},
        {"validity", hdmi, [](auto& s) { s.valid = 0; }, true},
        {"type", hdmi, [](auto& s) { s.inputType = kInputTypeSdi; }, true},
    };
    for (const auto& c : cases) {
        InputSpecificStatus changed = c.base;
        c.change(changed);
        // The tolerance is 100: a frame duration of 166933 still equals 166833, and 166934
        // differs.
        EXPECT_EQ(InputSpecificStatusDiffers(c.base, changed, 100), c.differs) << c.what;
    }
    // Two records without a signal never differ.
    InputSpecificStatus a{};
    InputSpecificStatus b{};
    // The types now differ, but valid is 0 in both records, and that outweighs the type even with
    // no tolerance.
    b.inputType = kInputTypeSdi;
    EXPECT_FALSE(InputSpecificStatusDiffers(a, b, 0));
}

}  // namespace
}  // namespace qn::test
