// Embedded SDI audio end to end: an SDI source's audio groups through the board's SDI receiver
// (the full receiver block, the one beside an HDMI receiver, the four-link receiver) and the
// audio engine into the audio pin, checked on the samples: each channel's own tone, its level,
// and the time code sample by sample.
#include <gtest/gtest.h>

#include "driver/core/device/capture_device.h"
#include "sim/video/sdi_signal.h"
#include "tests/driver/streaming/audio/audio_fixture.h"

namespace qn::test {
namespace {

class SdiAudioTest : public AudioTest {
  protected:
    // Starts `board` with `signal` at its SDI input (no pixels rendered) and opens its audio
    // filter.
    void OpenSdi(const char* board, const sim::SdiSignal& signal) {
        ASSERT_NE(Make(board), nullptr);
        ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
        {
            std::lock_guard lock(system_->board().model().Lock());
            fn().Video().SetPixelWork(false);
        }
        const sim::SignalColour colour{sim::ColourFormat::Bt709, sim::QuantRange::Limited, 10};
        ASSERT_TRUE(fn().ConnectSdiSource(
            0, std::make_shared<sim::TestPatternSource>(signal.timing, colour), signal));
        const auto* entry = FindInterface(KSCATEGORY_AUDIO, u"Audio");
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(client().OpenFilter(entry->link, &filter_), STATUS_SUCCESS);
    }
    static sim::SdiSignal Signal(const char* text) {
        sim::SdiSignal s;
        EXPECT_TRUE(sim::SdiSignal::Parse(text, &s)) << text;
        return s;
    }
};

TEST_F(SdiAudioTest, EachChannelCarriesItsOwnToneOnEveryKindOfSdiReceiver) {
    struct Case {
        const char* board;
        const char* source;
        ULONG pinRate, pinChannels;
    };
    const Case cases[] = {
        {"dogwood", "1920x1080i59.94,audio=48000x8", 48000, 8},
        {"poplar", "1920x1080p59.94,3g-a,audio=48000", 48000, 4},
        {"maple", "1280x720p50,audio=96000x8", 48000, 8},
        {"quince", "1920x1080p50,audio=48000x8", 44100, 2},
    };
    const sim::AudioContent content;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " " + c.source);
        OpenSdi(c.board, Signal(c.source));
        ASSERT_TRUE(WaitForAudio());
        const Handle pin = CreatePin(c.pinRate, c.pinChannels);
        ASSERT_NE(pin, Handle{0});
        Run(pin, 8);
        Collect(pin, c.pinRate / 4, c.pinChannels);  // past the rate converter's start
        const Captured captured = Collect(pin, c.pinRate / 2, c.pinChannels);
        for (ULONG ch = 0; ch < c.pinChannels; ++ch) {
            const auto tone = ChannelOf(captured.samples, c.pinChannels, ch);
            EXPECT_NEAR(ToneFrequency(tone, c.pinRate), content.frequencies[ch], 0.1) << ch;
            EXPECT_NEAR(PeakDb(tone), content.levelDbfs, 0.2) << ch;
        }
        EXPECT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
        EXPECT_EQ(client().Close(filter_), STATUS_SUCCESS);
    }
}

// At the source's rate the time code on channel 1 counts up sample by sample: nothing lost,
// repeated or reordered on the way from the SDI groups to the pin.
TEST_F(SdiAudioTest, TimeCodeArrivesInOrderWithoutGaps) {
    sim::SdiSignal signal = Signal("1920x1080p59.94,3g-a,audio=48000");
    signal.audio.content.timeCodeChannel = 1;
    OpenSdi("dogwood", signal);
    ASSERT_TRUE(WaitForAudio());
    const Handle pin = CreatePin(48000, 2);
    Run(pin, 8);
    const Captured c = Collect(pin, 48000, 2);
    size_t breaks = 0;
    for (size_t f = 1; f < c.samples.size() / 2; ++f)
        breaks += static_cast<int16_t>(c.samples[(f - 1) * 2 + 1] + 1) != c.samples[f * 2 + 1];
    EXPECT_EQ(breaks, 0u);
    EXPECT_NEAR(ToneFrequency(ChannelOf(c.samples, 2, 0), 48000), 997, 0.05);
}

}  // namespace
}  // namespace qn::test
