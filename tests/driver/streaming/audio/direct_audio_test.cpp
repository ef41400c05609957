// The control protocol's direct audio capture on the audio filter: the engine is held from open
// to close (or to the filter's closing), and each frame is the next ring block, whole, with its
// words justified, so that the source's time code runs on from block to block.
#include <gtest/gtest.h>

#include <memory>

#include "driver/core/device/capture_device.h"
#include "shared/control/property_sets.h"
#include "shared/control/session_records.h"
#include "tests/driver/streaming/audio/audio_fixture.h"

namespace qn::test {
namespace {

using control::AudioFrame;

class DirectAudioTest : public AudioTest {
  protected:
    NTSTATUS Send(ULONG id) {
        return client().Set(filter_, PROPSETID_CAPTURE_DEVICE, id, nullptr, 0);
    }
    NTSTATUS Read(AudioFrame* frame) {
        ULONG returned = 0;
        const NTSTATUS status =
            client().Get(filter_, PROPSETID_CAPTURE_DEVICE, KSPROPERTY_CAPTURE_DIRECT_AUDIO_FRAME,
                         frame, sizeof *frame, &returned);
        if (NT_SUCCESS(status)) {
            EXPECT_EQ(returned, sizeof *frame);
        }
        return status;
    }
};

TEST_F(DirectAudioTest, ReadsTheRingBlockByBlockWhileOpen) {
    sim::LinkAudio audio;
    audio.sampleRate = 48000;
    audio.channels = 2;
    audio.bits = 24;
    audio.content.timeCodeChannel = 1;
    OpenHdmi(audio);
    ASSERT_TRUE(WaitForAudio());
    auto frame = std::make_unique<AudioFrame>();
    EXPECT_EQ(Read(frame.get()), STATUS_INVALID_DEVICE_STATE);

    ASSERT_EQ(Send(KSPROPERTY_CAPTURE_DIRECT_AUDIO_OPEN), STATUS_SUCCESS);
    EXPECT_EQ(device().CaptureEngineUsers(), 1);
    EXPECT_EQ(Read(frame.get()), STATUS_NO_MORE_ENTRIES);  // nothing written yet
    Advance(60 * kMillisecond);

    int frames = 0;
    uint32_t lastIndex = 0;
    uint64_t lastTime = 0;
    int16_t lastCode = 0;
    while (Read(frame.get()) == STATUS_SUCCESS) {
        EXPECT_EQ(frame->frames, 32u);
        EXPECT_EQ(frame->firstWord, 0xFECA0357u);
        EXPECT_EQ(frame->compositeLayout, 0u);
        if (frames > 0) {
            EXPECT_EQ(frame->index, (lastIndex + 1) % 32);
            EXPECT_GT(frame->timestamp, lastTime);
        }
        // The time code: channel 2 of pair 1 in word 4 of each 8-word frame, left-justified.
        for (size_t f = 0; f < 192; ++f) {
            const auto code = static_cast<int16_t>(frame->samples[f * 8 + 4] >> 16);
            if (frames > 0 || f > 0) {
                ASSERT_EQ(code, static_cast<int16_t>(lastCode + 1)) << frames << " " << f;
            }
            lastCode = code;
        }
        lastIndex = frame->index;
        lastTime = frame->timestamp;
        ++frames;
    }
    // 60 ms at 48 kHz: 15 blocks of 4 ms, read in order and then none left.
    EXPECT_GE(frames, 14);
    EXPECT_EQ(Read(frame.get()), STATUS_NO_MORE_ENTRIES);

    ASSERT_EQ(Send(KSPROPERTY_CAPTURE_DIRECT_AUDIO_CLOSE), STATUS_SUCCESS);
    EXPECT_EQ(device().CaptureEngineUsers(), 0);
    EXPECT_EQ(Read(frame.get()), STATUS_INVALID_DEVICE_STATE);
}

TEST_F(DirectAudioTest, ClosingTheFilterGivesTheEngineBack) {
    sim::LinkAudio audio;
    audio.sampleRate = 48000;
    OpenHdmi(audio);
    ASSERT_EQ(Send(KSPROPERTY_CAPTURE_DIRECT_AUDIO_OPEN), STATUS_SUCCESS);
    // Opening twice holds the engine once.
    ASSERT_EQ(Send(KSPROPERTY_CAPTURE_DIRECT_AUDIO_OPEN), STATUS_SUCCESS);
    EXPECT_EQ(device().CaptureEngineUsers(), 1);
    ASSERT_EQ(client().Close(filter_), STATUS_SUCCESS);
    filter_ = 0;
    EXPECT_EQ(device().CaptureEngineUsers(), 0);
}

}  // namespace
}  // namespace qn::test
