// The audio pin end to end on the simulated board: HDMI audio through the ring, the worker and
// the converter into the application's buffers, checked on the samples themselves (the source's
// tones and time code), the buffers' flags and time stamps, the nodes and the position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

#include "driver/core/device/capture_device.h"
#include "driver/core/support/pool_tags.h"
#include "driver/streaming/audio/audio_filter.h"
#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/pool_stats.h"
#include "sim/signal/audio_signal.h"
#include "tests/driver/streaming/audio/audio_fixture.h"

namespace qn::test {
namespace {

using plat::clock::kSecond;

constexpr ULONG kFlags =
    KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;

sim::LinkAudio Audio(unsigned rate, unsigned channels = 2, int timeCodeChannel = -1) {
    sim::LinkAudio a;
    a.sampleRate = rate;
    a.channels = channels;
    a.bits = 24;
    a.content.timeCodeChannel = timeCodeChannel;
    return a;
}

bool Discontinuous(const KSSTREAM_HEADER& h) {
    return (h.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY) != 0;
}

// The buffers' time codes (channel 1 of stereo): where a buffer does not follow on sample by
// sample from the one before, and where it jumps inside.
struct TimeCodeBreaks {
    std::vector<size_t> atStart;  // buffers whose first sample does not follow the last one
    std::vector<size_t> inside;   // buffers with a jump between their own samples
};
TimeCodeBreaks FindBreaks(const AudioTest::Captured& c) {
    TimeCodeBreaks b;
    size_t at = 0;
    int16_t last = 0;
    for (size_t i = 0; i < c.headers.size(); ++i) {
        const size_t frames = c.headers[i].DataUsed / 4;
        for (size_t f = 0; f < frames; ++f) {
            const int16_t code = c.samples[(at + f) * 2 + 1];
            if ((i > 0 || f > 0) && static_cast<int16_t>(last + 1) != code)
                (f == 0 ? b.atStart : b.inside).push_back(i);
            last = code;
        }
        at += frames;
    }
    return b;
}

// The one gap in a capture's time code: the buffer that holds it must say so, and no other
// buffer after the first may. The index of that buffer (0 when there is no single gap).
size_t ExpectOneFlaggedGap(const AudioTest::Captured& c) {
    const TimeCodeBreaks breaks = FindBreaks(c);
    EXPECT_EQ(breaks.atStart.size() + breaks.inside.size(), 1u);
    if (breaks.atStart.size() + breaks.inside.size() != 1)
        return 0;
    const size_t broken = breaks.atStart.empty() ? breaks.inside[0] : breaks.atStart[0];
    for (size_t i = 1; i < c.headers.size(); ++i)
        EXPECT_EQ(Discontinuous(c.headers[i]), i == broken) << i;
    return broken;
}

class AudioStreamTest : public AudioTest {
  protected:
    // A pin of `rate` stereo running with `buffers` buffers, from an HDMI source of `audio`.
    Handle RunningPin(const sim::LinkAudio& audio, ULONG rate, int buffers) {
        OpenHdmi(audio);
        EXPECT_TRUE(WaitForAudio());
        const Handle pin = CreatePin(rate, 2);
        Run(pin, buffers);
        return pin;
    }
};

TEST_F(AudioStreamTest, DeliversTheSourcesSamplesInOrderWithByteTimeStamps) {
    OpenHdmi(Audio(48000, 2, 1));
    ASSERT_TRUE(WaitForAudio());
    const Handle pin = CreatePin(48000, 2);
    ASSERT_EQ(FramingBytes(pin), 1920u);
    Run(pin, 8);
    const Captured c = Collect(pin, 48000, 2);

    // Channel 0: the 997 Hz tone at -6 dBFS; channel 1: the time code, sample by sample.
    const auto tone = ChannelOf(c.samples, 2, 0);
    EXPECT_NEAR(ToneFrequency(tone, 48000), 997, 0.05);
    EXPECT_NEAR(PeakDb(tone), -6, 0.1);
    const TimeCodeBreaks breaks = FindBreaks(c);
    EXPECT_TRUE(breaks.atStart.empty());
    EXPECT_TRUE(breaks.inside.empty());

    ULONGLONG position = 0;
    for (size_t i = 0; i < c.headers.size(); ++i) {
        const KSSTREAM_HEADER& h = c.headers[i];
        EXPECT_EQ(h.DataUsed, 1920u);
        EXPECT_EQ(h.OptionsFlags & kFlags, kFlags);
        EXPECT_EQ(Discontinuous(h), i == 0) << i;
        // Without a clock: bytes, with the scale that makes them 100 ns units.
        EXPECT_EQ(h.PresentationTime.Time, LONGLONG(position));
        EXPECT_EQ(h.PresentationTime.Numerator, 80000000u);
        EXPECT_EQ(h.PresentationTime.Denominator, 16u * 2 * 48000);
        EXPECT_EQ(h.Duration, 1920);
        position += h.DataUsed;
    }
    ASSERT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(client().Close(pin), STATUS_SUCCESS);
}

TEST_F(AudioStreamTest, EngineRunsFromAcquireToStop) {
    OpenHdmi(Audio(48000));
    ASSERT_TRUE(WaitForAudio());
    const Handle pin = CreatePin(48000, 2);
    EXPECT_EQ(device().CaptureEngineUsers(), 0);
    ASSERT_EQ(client().SetState(pin, KSSTATE_ACQUIRE), STATUS_SUCCESS);
    EXPECT_EQ(device().CaptureEngineUsers(), 1);
    Advance(50 * kMillisecond);
    EXPECT_TRUE(fn().AudioEngine().Running());
    EXPECT_GE(device().AudioWriteIndex(), 0);
    ASSERT_EQ(client().SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    ASSERT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(device().CaptureEngineUsers(), 0);
    EXPECT_FALSE(fn().AudioEngine().Running());
    EXPECT_EQ(device().AudioWriteIndex(), -1);
}

// Delivered frames over the virtual time they took, in frames a second.
double DeliveredRate(const std::function<void()>& collect, size_t frames) {
    const int64_t before = plat::clock::Now();
    collect();
    return double(frames) * kSecond / double(plat::clock::Now() - before);
}

TEST_F(AudioStreamTest, ConvertsTheInputsRateToThePins) {
    struct Case {
        unsigned input;
        ULONG pin;
        LONG adjustment;  // ppm
    };
    const Case cases[] = {
        {48000, 44100, 0},
        {44100, 48000, 0},
        {96000, 48000, 0},
        {48000, 96000, 0},
        // A rate adjustment above 192 kHz is held at 192 kHz: the input is still converted, not
        // copied as if it had the pin's rate.
        {48000, 192000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " to " << c.pin);
        OpenHdmi(Audio(c.input), {{u"AudioSampleRateAdjustment", ULONG(c.adjustment)}});
        ASSERT_TRUE(WaitForAudio());
        const Handle pin = CreatePin(c.pin, 2);
        Run(pin, 16);
        Collect(pin, c.pin / 5, 2);  // the converter's start and the first buffers
        Captured got;
        const double rate = DeliveredRate([&] { got = Collect(pin, c.pin, 2); }, c.pin);
        EXPECT_NEAR(rate, c.pin, c.pin * 0.01);
        const auto tone = ChannelOf(got.samples, 2, 0);
        EXPECT_NEAR(ToneFrequency(tone, c.pin), 997, 0.5);
        EXPECT_NEAR(ToneFrequency(ChannelOf(got.samples, 2, 1), c.pin), 1497, 0.5);
        EXPECT_NEAR(PeakDb(tone), -6, 0.3);
        ASSERT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
        client().Close(pin);
        client().Close(filter_);
        Teardown();
    }
}

TEST_F(AudioStreamTest, ApplicationWithoutBuffersLosesOnlyWhatDidNotFitAndIsToldWhere) {
    const Handle pin = RunningPin(Audio(48000, 2, 1), 48000, 4);
    Captured c = Collect(pin, 4800, 2);
    // The application takes its buffers and gives none back for 2 s: one second is kept.
    std::vector<CompletedBuffer> held;
    Advance(2 * kSecond);
    CompletedBuffer done;
    while (client().WaitBuffer(pin, 0, &done) == STATUS_SUCCESS) {
        const auto bytes = done.Filled();
        const size_t at = c.samples.size();
        c.samples.resize(at + bytes.size() / 2);
        std::memcpy(c.samples.data() + at, bytes.data(), bytes.size() / 2 * 2);
        c.headers.push_back(done.header);
        held.push_back(done);
    }
    for (const CompletedBuffer& b : held) {
        uint64_t id = 0;
        ASSERT_EQ(client().Requeue(pin, b, &id), STATUS_SUCCESS);
    }
    Queue(pin, 4, 1920);
    const Captured after = Collect(pin, 48000 * 2, 2);
    c.samples.insert(c.samples.end(), after.samples.begin(), after.samples.end());
    c.headers.insert(c.headers.end(), after.headers.begin(), after.headers.end());

    // One gap: where the second that was kept ends.
    const size_t broken = ExpectOneFlaggedGap(c);
    ASSERT_GT(broken, 0u);
    // What came before the gap is the second that fitted.
    size_t framesBefore = 0;
    for (size_t i = 0; i < broken; ++i)
        framesBefore += c.headers[i].DataUsed / 4;
    // (the four buffers it held, then the accumulation's second)
    EXPECT_NEAR(double(framesBefore), 4800 + 4 * 480 + 48000, 2 * 192);
}

TEST_F(AudioStreamTest, EngineRestartIsADiscontinuity) {
    const Handle pin = RunningPin(Audio(48000, 2, 1), 48000, 8);
    Captured c = Collect(pin, 4800, 2);
    {
        // The board stops audio capture by itself; the service thread starts it again.
        std::lock_guard lock(system_->board().model().Lock());
        fn().AudioEngine().Signal(sim::AudioCaptureEngine::kStoppedBit);
    }
    const Captured after = Collect(pin, 9600, 2);
    c.samples.insert(c.samples.end(), after.samples.begin(), after.samples.end());
    c.headers.insert(c.headers.end(), after.headers.begin(), after.headers.end());
    EXPECT_GT(ExpectOneFlaggedGap(c), 0u);
    EXPECT_EQ(device().CaptureEngineUsers(), 1);
}

TEST_F(AudioStreamTest, ReferenceClockStampsTheBuffers) {
    OpenHdmi(Audio(48000), {{u"TimestampOffsetAudio", 5}});
    ASSERT_TRUE(WaitForAudio());
    const Handle pin = CreatePin(48000, 2);
    Handle clock = 0;
    ASSERT_EQ(client().CreateClock(&clock), STATUS_SUCCESS);
    ASSERT_EQ(client().SetPinClock(pin, clock), STATUS_SUCCESS);
    ASSERT_EQ(client().SetClockState(clock, KSSTATE_RUN), STATUS_SUCCESS);
    Run(pin, 8);
    const Captured c = Collect(pin, 48000, 2);
    LONGLONG now = 0;
    ASSERT_EQ(client().ClockTime(clock, &now), STATUS_SUCCESS);
    LONGLONG previous = 0;
    for (const KSSTREAM_HEADER& h : c.headers) {
        EXPECT_EQ(h.PresentationTime.Numerator, 1u);
        EXPECT_EQ(h.PresentationTime.Denominator, 1u);
        EXPECT_EQ(h.Duration, 100000);  // 480 frames at 48 kHz
        EXPECT_GT(h.PresentationTime.Time, previous);
        EXPECT_LE(h.PresentationTime.Time, now + 5 * 10000);
        previous = h.PresentationTime.Time;
    }
    // Over the second, the stamps advance with the audio.
    const LONGLONG span =
        c.headers.back().PresentationTime.Time - c.headers.front().PresentationTime.Time;
    EXPECT_NEAR(double(span), double(kSecond - 100000), 5 * 10000);
    ASSERT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    client().Close(pin);
}

TEST_F(AudioStreamTest, VolumeAndMuteNodesChangeTheSamples) {
    OpenHdmi(Audio(48000));
    ASSERT_TRUE(WaitForAudio());
    constexpr LONG kDb = 0x10000;
    EXPECT_EQ(NodeSet(kAudioVolumeNode, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, -12 * kDb),
              STATUS_SUCCESS);
    EXPECT_EQ(NodeSet(kAudioMuteNode, KSPROPERTY_AUDIO_MUTE, 1, 1), STATUS_SUCCESS);
    LONG value = 0;
    EXPECT_EQ(NodeGet(kAudioVolumeNode, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, -12 * kDb);
    EXPECT_EQ(NodeGet(kAudioMuteNode, KSPROPERTY_AUDIO_MUTE, 1, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(device().Settings().Values().audioMute[1]);

    const Handle pin = CreatePin(48000, 2);
    Run(pin, 8);
    Collect(pin, 4800, 2);
    Captured c = Collect(pin, 9600, 2);
    EXPECT_NEAR(PeakDb(ChannelOf(c.samples, 2, 0)), -18, 0.2);
    EXPECT_EQ(PeakDb(ChannelOf(c.samples, 2, 1)), -200);  // all zero
    // Changes apply to a running pin.
    EXPECT_EQ(NodeSet(kAudioMuteNode, KSPROPERTY_AUDIO_MUTE, 1, 0), STATUS_SUCCESS);
    EXPECT_EQ(NodeSet(kAudioVolumeNode, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, 0), STATUS_SUCCESS);
    Collect(pin, 4800, 2);
    c = Collect(pin, 9600, 2);
    EXPECT_NEAR(PeakDb(ChannelOf(c.samples, 2, 0)), -6, 0.2);
    EXPECT_NEAR(PeakDb(ChannelOf(c.samples, 2, 1)), -6, 0.2);
    ASSERT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    client().Close(pin);
}

TEST_F(AudioStreamTest, NodeRequestsAreChecked) {
    OpenHdmi(Audio(0));
    constexpr LONG kDb = 0x10000;
    LONG value = 7;
    struct Case {
        const char* what;
        ULONG node, id;
        LONG channel;
        bool set;
        NTSTATUS want;
    };
    const Case cases[] = {
        {"volume on the mute node", kAudioMuteNode, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, false,
         STATUS_NOT_FOUND},
        {"mute on the volume node", kAudioVolumeNode, KSPROPERTY_AUDIO_MUTE, 0, true,
         STATUS_NOT_FOUND},
        {"volume of channel 8", kAudioVolumeNode, KSPROPERTY_AUDIO_VOLUMELEVEL, 8, true,
         STATUS_INVALID_PARAMETER},
        {"mute of channel -1", kAudioMuteNode, KSPROPERTY_AUDIO_MUTE, -1, true,
         STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        const NTSTATUS got =
            c.set ? NodeSet(c.node, c.id, c.channel, 1) : NodeGet(c.node, c.id, c.channel, &value);
        EXPECT_EQ(got, c.want) << c.what;
    }
    // A channel the filter does not have reads as 0.
    EXPECT_EQ(NodeGet(kAudioVolumeNode, KSPROPERTY_AUDIO_VOLUMELEVEL, 8, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0);
    // Volumes outside -90..+10 dB are held at the ends.
    EXPECT_EQ(NodeSet(kAudioVolumeNode, KSPROPERTY_AUDIO_VOLUMELEVEL, 2, 40 * kDb), STATUS_SUCCESS);
    EXPECT_EQ(NodeGet(kAudioVolumeNode, KSPROPERTY_AUDIO_VOLUMELEVEL, 2, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 10 * kDb);

    // Basic support: the access flags alone, the description, then the eight stepped ranges.
    std::vector<uint8_t> out(256);
    ULONG returned = 0;
    const auto support = [&](size_t length) {
        return NodeRequest(KSPROPERTY_TYPE_BASICSUPPORT, kAudioVolumeNode,
                           KSPROPERTY_AUDIO_VOLUMELEVEL, 0, out.data(), length, &returned);
    };
    EXPECT_EQ(support(4), STATUS_SUCCESS);
    EXPECT_EQ(returned, 4u);
    ULONG access = 0;
    std::memcpy(&access, out.data(), 4);
    EXPECT_EQ(access, 0x203u);
    EXPECT_EQ(support(55), STATUS_SUCCESS);
    EXPECT_EQ(returned, sizeof(KSPROPERTY_DESCRIPTION));
    EXPECT_EQ(support(out.size()), STATUS_SUCCESS);
    ASSERT_EQ(returned, 40u + 16 + 8 * 16);
    KSPROPERTY_DESCRIPTION d;
    std::memcpy(&d, out.data(), sizeof d);
    EXPECT_EQ(d.PropTypeSet.Id, VT_I4);
    EXPECT_EQ(d.MembersListCount, 1u);
    KSPROPERTY_MEMBERSHEADER h;
    std::memcpy(&h, out.data() + 40, sizeof h);
    EXPECT_EQ(h.MembersFlags, KSPROPERTY_MEMBER_STEPPEDRANGES);
    EXPECT_EQ(h.MembersCount, 8u);
    EXPECT_EQ(h.Flags, KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL);
    for (ULONG i = 0; i < 8; ++i) {
        KSPROPERTY_STEPPING_LONG step;
        std::memcpy(&step, out.data() + 56 + 16 * i, sizeof step);
        EXPECT_EQ(step.SteppingDelta, 0x8000u);
        EXPECT_EQ(step.Bounds.SignedMinimum, -0x5A0000);
        EXPECT_EQ(step.Bounds.SignedMaximum, 0xA0000);
    }
}

TEST_F(AudioStreamTest, PositionFollowsTheDeliveredBytes) {
    const Handle pin = RunningPin(Audio(48000), 48000, 8);
    Collect(pin, 4800, 2);
    ASSERT_EQ(client().SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);  // the position holds
    KSAUDIO_POSITION position{};
    ULONG returned = 0;
    ASSERT_EQ(client().Get(pin, KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, &position,
                           sizeof position, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, 16u);
    const ULONGLONG delivered = position.WriteOffset + 1;
    EXPECT_EQ(delivered % 1920, 0u);
    EXPECT_GE(delivered, 4800u * 4);
    EXPECT_EQ(position.PlayOffset, delivered + 63);
    UCHAR small[15];
    EXPECT_EQ(client().Get(pin, KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, small, sizeof small,
                           &returned),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(
        client().Set(pin, KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, &position, sizeof position),
        STATUS_SUCCESS);
    ASSERT_EQ(client().Get(pin, KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, &position,
                           sizeof position, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(position.WriteOffset + 1, delivered);
    ASSERT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    client().Close(pin);
}

TEST_F(AudioStreamTest, BufferTooSmallForAFrameGoesBackEmptyWithoutHoldingTheQueue) {
    OpenHdmi(Audio(48000, 2, 1));
    ASSERT_TRUE(WaitForAudio());
    const Handle pin = CreatePin(48000, 2);
    for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE})
        ASSERT_EQ(client().SetState(pin, s), STATUS_SUCCESS);
    Queue(pin, 1, 3);  // less than one sample frame of 4 bytes
    Queue(pin, 4, 1920);
    ASSERT_EQ(client().SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    const CompletedBuffer tiny = Take(pin);
    EXPECT_EQ(tiny.header.DataUsed, 0u);
    const CompletedBuffer next = Take(pin);
    EXPECT_EQ(next.header.DataUsed, 1920u);
    EXPECT_TRUE(Discontinuous(next.header));
    ASSERT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    client().Close(pin);
}

TEST_F(AudioStreamTest, FormatsThePinCannotServeAreRefused) {
    OpenHdmi(Audio(48000));
    std::vector<uint8_t> format = Format(48000, 2);
    ASSERT_EQ(format.size(), 104u);
    auto* wave = reinterpret_cast<KSDATAFORMAT_WAVEFORMATEXTENSIBLE*>(format.data());
    wave->WaveFormatExt.Format.nBlockAlign = 8;  // four channels' worth
    Handle pin = 0;
    EXPECT_NE(client().CreatePin(filter_, 0, format.data(), format.size(), &pin), STATUS_SUCCESS);
    format = Format(48000, 2);
    wave = reinterpret_cast<KSDATAFORMAT_WAVEFORMATEXTENSIBLE*>(format.data());
    wave->WaveFormatExt.Format.nSamplesPerSec = 16000;
    wave->WaveFormatExt.Format.nAvgBytesPerSec = 64000;
    EXPECT_NE(client().CreatePin(filter_, 0, format.data(), format.size(), &pin), STATUS_SUCCESS);
}

TEST_F(AudioStreamTest, EachChannelOfTheSixChannelBoardHearsItsOwnLineInput) {
    ASSERT_NE(Make("yew"), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    constexpr ULONG kChannels = 6;
    for (ULONG c = 0; c < kChannels; ++c) {
        sim::AudioSignal line{48000, 2, 16, {}};
        line.content.frequencies[0] = 500 + 250 * c;
        line.content.frequencies[1] = 600 + 250 * c;
        ASSERT_TRUE(fn().ConnectLineAudio(c, line)) << c;
    }
    Handle filters[kChannels] = {};
    Handle pins[kChannels] = {};
    for (ULONG c = 0; c < kChannels; ++c) {
        const std::u16string reference = u"Audio" + std::u16string(1, char16_t(u'1' + c));
        const auto* entry = FindInterface(KSCATEGORY_AUDIO, reference);
        ASSERT_NE(entry, nullptr) << c;
        ASSERT_EQ(client().OpenFilter(entry->link, &filters[c]), STATUS_SUCCESS);
        ASSERT_TRUE(WaitForAudio(c));
        pins[c] = CreatePin(48000, 2, filters[c]);
        Run(pins[c], 8);
    }
    EXPECT_EQ(device().CaptureEngineUsers(), LONG(kChannels));
    for (ULONG c = 0; c < kChannels; ++c) {
        Collect(pins[c], 2400, 2);
        const Captured got = Collect(pins[c], 9600, 2);
        EXPECT_NEAR(ToneFrequency(ChannelOf(got.samples, 2, 0), 48000), 500 + 250 * c, 0.2) << c;
        EXPECT_NEAR(ToneFrequency(ChannelOf(got.samples, 2, 1), 48000), 600 + 250 * c, 0.2) << c;
    }
    for (ULONG c = 0; c < kChannels; ++c) {
        ASSERT_EQ(client().SetState(pins[c], KSSTATE_STOP), STATUS_SUCCESS);
        client().Close(pins[c]);
        client().Close(filters[c]);
    }
    EXPECT_EQ(device().CaptureEngineUsers(), 0);
}

TEST_F(AudioStreamTest, PinFollowsTheInputWhenItsRateChangesWhileRunning) {
    const Handle pin = RunningPin(Audio(48000, 2, 1), 48000, 16);
    Collect(pin, 4800, 2);
    Plug(Audio(44100));      // the source switches to 44.1 kHz
    Collect(pin, 24000, 2);  // half a second, taken as it comes
    AudioSignalStatus status{};
    device().Input(0)->GetAudioSignalStatus(&status);
    ASSERT_EQ(status.sampleRate, 44100u);
    Collect(pin, 9600, 2);
    Captured got;
    const double rate = DeliveredRate([&] { got = Collect(pin, 48000, 2); }, 48000);
    EXPECT_NEAR(rate, 48000, 480);
    EXPECT_NEAR(ToneFrequency(ChannelOf(got.samples, 2, 0), 48000), 997, 0.5);
    ASSERT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    client().Close(pin);
}

TEST_F(AudioStreamTest, SleepPausesTheStreamAndWakeResumesItWhereItWas) {
    const Handle pin = RunningPin(Audio(48000, 2, 1), 48000, 8);
    const Captured before = Collect(pin, 4800, 2);
    // Buffers in flight come back at the sleep; what is left of them is not counted below.
    ASSERT_EQ(system_->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_FALSE(fn().AudioEngine().Running());
    EXPECT_EQ(device().CaptureEngineUsers(), 1);
    Advance(200 * kMillisecond);
    ASSERT_EQ(system_->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_TRUE(fn().AudioEngine().Running());
    ASSERT_TRUE(WaitForAudio());
    const Captured after = Collect(pin, 9600, 2);
    // The stream goes on: the tone is back, the byte position kept counting, and the first
    // buffer after the wake says that something is missing.
    EXPECT_NEAR(ToneFrequency(ChannelOf(after.samples, 2, 0), 48000), 997, 0.2);
    bool flagged = false;
    for (const KSSTREAM_HEADER& h : after.headers)
        flagged = flagged || Discontinuous(h);
    EXPECT_TRUE(flagged);
    EXPECT_GT(after.headers.back().PresentationTime.Time,
              before.headers.back().PresentationTime.Time);
    ASSERT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    client().Close(pin);
}

TEST_F(AudioStreamTest, StartThatCannotAllocateLeavesNothingAndStartsLater) {
    OpenHdmi(Audio(48000));
    ASSERT_TRUE(WaitForAudio());
    const Handle pin = CreatePin(48000, 2);
    for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE})
        ASSERT_EQ(client().SetState(pin, s), STATUS_SUCCESS);
    Queue(pin, 8, 1920);
    // Each of the start's allocations fails in turn; every failure leaves the driver's blocks as
    // they were (a lookaside list may keep an entry it handed out once: that is not counted).
    uint64_t skip = 0;
    for (;; ++skip) {
        ASSERT_LT(skip, 16u) << "the start allocates without end";
        const uint64_t before = plat::pool::LiveBlocks(kDriverPoolTag);
        plat::faults::Arm("pool:QUEN", skip);
        const NTSTATUS status = client().SetState(pin, KSSTATE_RUN);
        const bool hit = plat::faults::Failures("pool:QUEN") > 0;
        plat::faults::DisarmAll();
        if (!hit) {
            ASSERT_EQ(status, STATUS_SUCCESS);
            break;
        }
        EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES) << skip;
        EXPECT_EQ(plat::pool::LiveBlocks(kDriverPoolTag), before) << skip;
    }
    // At least the stream and its second of output were refused once each.
    EXPECT_GE(skip, 2u);
    // The last attempt ran: the pin delivers.
    const CompletedBuffer done = Take(pin);
    EXPECT_EQ(done.header.DataUsed, 1920u);
    ASSERT_EQ(client().SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    client().Close(pin);
}

}  // namespace
}  // namespace qn::test
