// A combined object over receivers with sources on their cables: which receiver's changes reach
// the channel, and which records the channel sees.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "driver/board/classes/board_class_combined.h"
#include "tests/driver/board/classes/fake_input_host.h"
#include "tests/driver/board/classes/measured_receivers.h"
#include "tests/support/kernel_fixture.h"

namespace qn::test {
namespace {

using namespace StatusNotify;

// SDI comes first in both lists and so is current after the start, which the tests below rely on.
// HDMI and VGA both belong to the analog receiver.
constexpr InputSourceCode kVideo[] = {kVideoSdi, kVideoHdmi, kVideoVga};
constexpr InputSourceCode kAudio[] = {kAudioSdi, kAudioHdmi};

// SDI and the front end, as the SDI/analog board combines them (without line audio).
class MeasuredComboInput final : public CombinedInputObject {
  public:
    // Hands the base class pointers to its own members, so the receivers live exactly as long as
    // the combined object. The array holds both receivers and 2 is its length.
    NTSTATUS Initialize(InputHost* host) {
        return InitializeCombined(host, 4096, 2160,
                                  Parts{&sdi, &analog, nullptr, {&sdi, &analog}, 2});
    }

    // Public, so that a test can change a receiver's source directly and then poll through the
    // combined object.
    MeasuredSdiInput sdi;
    MeasuredAnalogInput analog;

  protected:
    // Passes itself to each receiver, where the scan tests pass null for a receiver that stands
    // alone. If SDI fails, the front end is not started and the SDI status is returned.
    NTSTATUS InitializeReceivers(LONG width, LONG height) override {
        NTSTATUS status = sdi.Initialize(Host(), this, width, height);
        return NT_SUCCESS(status) ? analog.Initialize(Host(), this, width, height) : status;
    }
    void ChooseInputLists() override {
        SetInputLists(kVideo, std::size(kVideo), kAudio, std::size(kAudio));
    }
};

class CombinedRoutingTest : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(combo_.Initialize(&host_), STATUS_SUCCESS);
        // Discards the bits raised during the start, so each test begins from zero.
        host_.TakeBits();
    }
    void TearDown() override {
        combo_.Close();
        KernelTest::TearDown();
    }
    // Returns only what was raised since the bits were last taken, so tests can compare for
    // equality.
    ULONG64 Poll() {
        combo_.UpdateStatus();
        return host_.TakeBits();
    }
    LONG State() {
        VideoSignalStatus video;
        combo_.GetVideoSignalStatus(&video);
        return video.state;
    }
    // Also checks on each call that the format record and the signal status agree on the number of
    // pairs.
    USHORT AudioPairs() {
        AudioSignalStatus audio;
        combo_.GetAudioSignalStatus(&audio);
        AudioInputFormat format;
        combo_.GetAudioInputFormat(&format);
        EXPECT_EQ(format.channelPairs, Field(audio.channelPairs));
        return audio.channelPairs;
    }

    FakeInputHost host_;
    MeasuredComboInput combo_;
};

// The bits expected when a video source appears or when another video receiver is selected. A mere
// change of format raises fewer, as the aspect ratio step below shows.
constexpr ULONG64 kVideoChange = kInputSpecificStatus | kVideoSignalStatus | kVideoInputFormat;
constexpr ULONG64 kAudioChange = kAudioSignalStatus | kAudioInputFormat;

TEST_F(CombinedRoutingTest, OnlyTheCurrentReceiversReachTheChannel) {
    // A source on the HDMI side while SDI is selected: the channel hears nothing of it.
    combo_.analog.source = {true, true};
    EXPECT_EQ(Poll(), 0u);
    EXPECT_EQ(State(), kSignalNone);
    EXPECT_EQ(AudioPairs(), 0);

    // The SDI source does reach it, video and audio.
    combo_.sdi.source = {true, true};
    EXPECT_EQ(Poll(), kVideoChange | kAudioChange);
    EXPECT_EQ(State(), kSignalLocked);
    EXPECT_EQ(AudioPairs(), 3);
    // The source has not changed since the last poll, so it is not reported a second time.
    EXPECT_EQ(Poll(), 0u);
}

TEST_F(CombinedRoutingTest, SelectingTheOtherReceiverShowsItsRecords) {
    combo_.analog.source = {true, false};
    // Lets the front end take note of its source while it is not selected. The bits seen after the
    // switch therefore come from the selection itself.
    Poll();
    combo_.SelectVideoInput(kVideoHdmi);
    EXPECT_EQ(host_.TakeBits(), kVideoInputChanged | kVideoChange);
    EXPECT_EQ(State(), kSignalLocked);
    // Audio stays with SDI, video changes on the HDMI side now reach the channel.
    EXPECT_EQ(combo_.GetAudioInput(), kAudioSdi);
    combo_.analog.source.aspectX = 4;
    EXPECT_EQ(Poll(), kVideoSignalStatus | kVideoInputFormat);
    combo_.SelectVideoInput(kVideoSdi);
    EXPECT_EQ(host_.TakeBits(), kVideoInputChanged | kVideoChange);
    // The front end still has its signal, but the record now comes from SDI, which has none.
    EXPECT_EQ(State(), kSignalNone);
}

TEST_F(CombinedRoutingTest, AudioRecordsFollowTheAudioReceiver) {
    combo_.analog.source = {false, true};
    Poll();
    EXPECT_EQ(AudioPairs(), 0);
    combo_.SelectAudioInput(kAudioHdmi);
    EXPECT_EQ(host_.TakeBits(), kAudioInputChanged | kAudioChange);
    EXPECT_EQ(AudioPairs(), 3);
    // Audio changes of the HDMI side now arrive, those of SDI do not.
    combo_.sdi.source = {false, true};
    // SDI gained audio, but the audio selection has moved to HDMI, so the channel must not hear of
    // it.
    EXPECT_EQ(Poll(), 0u);
    combo_.analog.source.audio = false;
    EXPECT_EQ(Poll(), kAudioChange);
    EXPECT_EQ(AudioPairs(), 0);
}

TEST_F(CombinedRoutingTest, InfoFramesOfTheDigitalInputArriveWhateverIsSelected) {
    UCHAR packet[kInfoFrameBytes];
    // Gives neighbouring bytes different values, so a shifted or shortened copy would show in the
    // comparison.
    for (ULONG i = 0; i < kInfoFrameBytes; ++i)
        packet[i] = static_cast<UCHAR>(0x80 + i);
    combo_.analog.StoreInfoFrame(2, packet);
    EXPECT_EQ(host_.TakeBits(), InfoFrame(2));
    // The mask has one bit per kind of packet: kind 2 gives 1 << 2, which is 4. SDI is still
    // selected at this point.
    EXPECT_EQ(combo_.GetInfoFrameMask(), 1u << 2);
    UCHAR copy[kInfoFrameBytes] = {};
    ASSERT_TRUE(combo_.GetInfoFrame(2, copy));
    EXPECT_EQ(std::memcmp(copy, packet, sizeof(packet)), 0);
    EXPECT_FALSE(combo_.GetInfoFrame(3, copy));
    // The first index past the last slot must be refused, just like kind 3, which is in range but
    // was never stored.
    EXPECT_FALSE(combo_.GetInfoFrame(kInfoFrameSlots, copy));
}

TEST_F(CombinedRoutingTest, CaptionsComeFromTheCurrentVideoReceiver) {
    combo_.sdi.QueueCaption608(0x1234);
    EXPECT_EQ(host_.TakeBits(), kCaptions);
    combo_.SelectVideoInput(kVideoVga);
    // The read goes to the front end, which has nothing queued. It must not use up the pair
    // waiting at SDI, which is read after switching back.
    EXPECT_EQ(combo_.ReadCaption608(), 0);
    combo_.SelectVideoInput(kVideoSdi);
    EXPECT_EQ(combo_.ReadCaption608(), 0x1234);
}

}  // namespace
}  // namespace qn::test
