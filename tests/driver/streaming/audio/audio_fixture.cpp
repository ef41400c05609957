/*
 * Takes the simulated board and the client through the steps of an audio capture and reduces what
 * comes back to numbers a test can compare. OpenHdmi leaves the open filter in filter_ and the
 * source in source_. Format and CreatePin fall back on filter_ when they get no handle, and the
 * node requests go to it in every case. Run queues buffers and starts a pin; Take and Collect then
 * get the filled ones back, and of the two only Collect returns them to the queue. The measuring
 * functions at the end work on the samples alone and need no board.
 */
#include "tests/driver/streaming/audio/audio_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "driver/core/device/capture_device.h"
#include "platform/ks/framing.h"

namespace qn::test {

namespace {
constexpr ULONG kCapturePinId = 0;
constexpr int kBoardIndex = 1;
}  // namespace

// A failed ASSERT returns from this function alone, so the calling test goes on unless it checks
// filter_ or what follows from it.
void AudioTest::OpenHdmi(const sim::LinkAudio& audio,
                         const std::vector<std::pair<const char16_t*, ULONG>>& settings) {
    // The registry outlives a test: what earlier tests stored starts from the defaults again.
    static const char16_t* const kAudioSettings[] = {u"AudioSampleRateAdjustment",
                                                     u"TimestampOffsetAudio",
                                                     u"AudioMute0",
                                                     u"AudioMute1",
                                                     u"AudioMute2",
                                                     u"AudioMute3",
                                                     u"AudioMute4",
                                                     u"AudioMute5",
                                                     u"AudioMute6",
                                                     u"AudioMute7",
                                                     u"AudioVolumeDB0",
                                                     u"AudioVolumeDB1",
                                                     u"AudioVolumeDB2",
                                                     u"AudioVolumeDB3",
                                                     u"AudioVolumeDB4",
                                                     u"AudioVolumeDB5",
                                                     u"AudioVolumeDB6",
                                                     u"AudioVolumeDB7"};
    // Zeros go in before the test's own values, so a setting that is in both lists ends with the
    // test's value: an adjustment of 100 is written as 0, then as 100. Both loops come before
    // Make, so the system starts with these values in place.
    for (const char16_t* name : kAudioSettings)
        WriteChannelSetting(u"Lumenvector Kauri", kBoardIndex, name, 0);
    for (const auto& [name, value] : settings)
        WriteChannelSetting(u"Lumenvector Kauri", kBoardIndex, name, value);
    qn::system::SystemOptions options;
    options.board.boardIndex = kBoardIndex;
    ASSERT_NE(Make("kauri", options), nullptr);
    ASSERT_EQ(system_->StartStatus(), STATUS_SUCCESS);
    {
        // The model's lock covers this one change; the block releases it before Plug connects the
        // source.
        std::lock_guard lock(system_->board().model().Lock());
        fn().Video().SetPixelWork(false);
    }
    Plug(audio);
    const auto* entry = FindInterface(KSCATEGORY_AUDIO, u"Audio");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(client().OpenFilter(entry->link, &filter_), STATUS_SUCCESS);
}

void AudioTest::Plug(const sim::LinkAudio& audio) {
    sim::HdmiLink link;
    link.audio = audio;
    // The fixture keeps a share in the source. Another call drops its share in the previous source
    // before the new one is connected.
    source_ = std::make_shared<sim::HdmiSource>(
        sim::SignalTiming::P720(60),
        sim::SignalColour{sim::ColourFormat::Bt709, sim::QuantRange::Limited, 8}, link);
    ASSERT_TRUE(fn().ConnectHdmi(0, source_));
}

// 500 passes of 10 ms make the 5 s. The input is looked up again on each pass, so one that does
// not exist yet counts as not ready, and audio already reported returns true without advancing
// time.
bool AudioTest::WaitForAudio(ULONG channel) {
    for (int i = 0; i < 500; ++i) {
        if (InputObject* input = device().Input(channel)) {
            AudioSignalStatus s{};
            input->GetAudioSignalStatus(&s);
            if (s.sampleRate != 0 && s.channelPairs != 0)
                return true;
        }
        Advance(10 * kMillisecond);
    }
    return false;
}

std::vector<uint8_t> AudioTest::Format(ULONG rate, ULONG channels, Handle filter) {
    KSDATARANGE_AUDIO caller{};
    caller.DataRange.FormatSize = sizeof(caller);
    caller.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    caller.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    caller.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    caller.MaximumChannels = channels;
    caller.MinimumBitsPerSample = caller.MaximumBitsPerSample = 16;
    // Equal minimum and maximum leave the intersection a single rate to choose. The channel count
    // above is only an upper limit.
    caller.MinimumSampleFrequency = caller.MaximumSampleFrequency = rate;
    std::vector<uint8_t> bytes(sizeof(caller));
    std::memcpy(bytes.data(), &caller, sizeof(caller));
    std::vector<uint8_t> format;
    EXPECT_EQ(client().Intersect(filter != 0 ? filter : filter_, kCapturePinId, {bytes}, &format),
              STATUS_SUCCESS);
    return format;
}

Handle AudioTest::CreatePin(ULONG rate, ULONG channels, Handle filter) {
    const std::vector<uint8_t> format = Format(rate, channels, filter);
    Handle pin = 0;
    EXPECT_EQ(client().CreatePin(filter != 0 ? filter : filter_, kCapturePinId, format.data(),
                                 format.size(), &pin),
              STATUS_SUCCESS);
    return pin;
}

// For 48 kHz stereo this gives 1920 bytes.
ULONG AudioTest::FramingBytes(Handle pin) {
    std::vector<uint8_t> framing;
    EXPECT_EQ(client().Framing(pin, &framing), STATUS_SUCCESS);
    // The copy below reads a whole structure, so a shorter answer has to stop here. The 0 then
    // reaches Run as the buffer size.
    if (framing.size() < sizeof(KSALLOCATOR_FRAMING_EX))
        return 0;
    KSALLOCATOR_FRAMING_EX f;
    std::memcpy(&f, framing.data(), sizeof(f));
    return f.FramingItem[0].FramingRange.Range.MaxFrameSize;
}

void AudioTest::Run(Handle pin, int buffers, ULONG bytes) {
    for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE})
        ASSERT_EQ(client().SetState(pin, s), STATUS_SUCCESS) << s;
    // Queued in pause, so that the buffers are already waiting when the pin starts to run.
    Queue(pin, buffers, bytes != 0 ? bytes : FramingBytes(pin));
    ASSERT_EQ(client().SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
}

void AudioTest::Queue(Handle pin, int count, ULONG bytes) {
    for (int i = 0; i < count; ++i) {
        uint64_t id = 0;
        ASSERT_EQ(client().QueueBuffer(pin, plat::ks::client::BufferKind::ScatteredPages, bytes,
                                       sizeof(KSSTREAM_HEADER), &id),
                  STATUS_SUCCESS);
    }
}

// The buffer is not requeued: each call leaves the pin one buffer fewer. After a timeout the test
// is marked failed but continues with whatever `done` holds.
CompletedBuffer AudioTest::Take(Handle pin, LONGLONG timeout) {
    CompletedBuffer done;
    EXPECT_EQ(client().WaitBuffer(pin, timeout, &done), STATUS_SUCCESS);
    return done;
}

// Whole buffers are kept, so the result can exceed `frames`: 1000 stereo frames from 480-frame
// buffers take three buffers and give 1440. `channels` must be the pin's own count and not zero.
// Headers and samples stay in step, so a walk over DataUsed finds each buffer's samples.
AudioTest::Captured AudioTest::Collect(Handle pin, size_t frames, ULONG channels) {
    Captured c;
    while (c.samples.size() < frames * channels) {
        CompletedBuffer done;
        // The 2 s limit holds for each buffer, not for the whole collection. On a timeout the
        // partial capture is returned with a recorded failure.
        if (client().WaitBuffer(pin, 2 * plat::clock::kSecond, &done) != STATUS_SUCCESS) {
            ADD_FAILURE() << "no buffer after " << c.samples.size() / channels << " frames";
            break;
        }
        const auto bytes = done.Filled();
        const size_t at = c.samples.size();
        // Samples are two bytes each; an odd last byte is left out by the division here and in the
        // copy.
        c.samples.resize(at + bytes.size() / 2);
        std::memcpy(c.samples.data() + at, bytes.data(), bytes.size() / 2 * 2);
        c.headers.push_back(done.header);
        uint64_t id = 0;
        // Requeued only after the copy, because the pin may fill the buffer again from here on.
        EXPECT_EQ(client().Requeue(pin, done, &id), STATUS_SUCCESS);
    }
    return c;
}

NTSTATUS AudioTest::NodeRequest(ULONG kind, ULONG node, ULONG id, LONG channel, void* data,
                                size_t length, ULONG* returned) {
    KSNODEPROPERTY_AUDIO_CHANNEL request{};
    request.NodeProperty.Property.Set = KSPROPSETID_Audio;
    request.NodeProperty.Property.Id = id;
    // The topology flag marks the request as one for a node, which is what makes NodeId count.
    request.NodeProperty.Property.Flags = kind | KSPROPERTY_TYPE_TOPOLOGY;
    request.NodeProperty.NodeId = node;
    request.Channel = channel;
    ULONG ignored = 0;
    return client().Property(filter_, &request, sizeof request, data, length,
                             returned != nullptr ? returned : &ignored);
}

NTSTATUS AudioTest::NodeGet(ULONG node, ULONG id, LONG channel, LONG* value) {
    return NodeRequest(KSPROPERTY_TYPE_GET, node, id, channel, value, sizeof *value);
}

NTSTATUS AudioTest::NodeSet(ULONG node, ULONG id, LONG channel, LONG value) {
    return NodeRequest(KSPROPERTY_TYPE_SET, node, id, channel, &value, sizeof value);
}

// Stereo channel 1 takes samples 1, 3, 5 and so on. Dividing by 32768 maps -32768 to -1.0 and
// 32767 to just below 1. `channels` must not be zero, or the index never advances.
std::vector<double> AudioTest::ChannelOf(const std::vector<int16_t>& samples, ULONG channels,
                                         ULONG channel) {
    std::vector<double> x;
    for (size_t i = channel; i < samples.size(); i += channels)
        x.push_back(samples[i] / 32768.0);
    return x;
}

double AudioTest::ToneFrequency(const std::vector<double>& x, double rate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            // The crossing lies on the straight line between the two samples: -0.25 followed by
            // 0.75 puts it a quarter of a sample after the first. The divisor cannot be zero,
            // since the first sample is below zero and the second is not.
            const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    // n crossings enclose n - 1 periods: three crossings whose ends are 96 samples apart at 48000
    // give 2 * 48000 / 96 = 1000 Hz. With fewer than two there is no period to measure, and 0 also
    // avoids dividing by zero.
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

double AudioTest::PeakDb(const std::vector<double>& x) {
    double peak = 0;
    for (double v : x)
        peak = std::max(peak, std::abs(v));
    // Half of full scale gives about -6 dB. Silence or an empty signal gives -200 in place of the
    // logarithm of zero; the smallest nonzero 16-bit sample is near -90 dB, so -200 cannot be
    // mistaken for a quiet signal.
    return peak > 0 ? 20 * std::log10(peak) : -200;
}

}  // namespace qn::test
