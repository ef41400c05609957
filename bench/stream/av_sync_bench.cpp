// Audio and video from one simulated HDMI source, captured side by side through the driver with
// one reference clock: over an hour of simulated time (virtual clock, the model's pixel work
// off) the audio buffers' time stamps and the video buffers' presentation times stay together,
// because the board's audio engine and its video capture both run on the board's clock.
//
//   BM_AvSync/<audio rate>/<video field rate x 100>
//
// Counters: drift_max_ms, the largest distance over the run between where the audio says it is
// (its stamps less the time its samples cover at the source's rate) and where the video says it
// is (its stamps less its pictures' time at the pin's frame interval), each counted from its
// first buffer; drift_end_ms the same at the end; block_ms, one audio block (192 frames) at the
// rate, the bound the drift must stay within, and within_one_block whether it did. The pin's
// frame interval is the source's period rounded to 100 ns (59.94 and 60 Hz periods are not whole
// units): interval_rounding_ms is what that rounding alone puts between the pin's pace and the
// source over the run, a property of the request rather than of the clocks. Set
// QN_AV_SYNC_SECONDS to run a shorter span than the hour.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/host/clock.h"
#include "platform/ks/client/client.h"
#include "platform/ks/media_audio.h"
#include "platform/ks/media_video.h"
#include "platform/ks/standard_sets.h"
#include "sim/presets/presets.h"
#include "tools/qncap/device_view.h"
#include "tools/qncap/machine.h"

namespace {

namespace clk = plat::clock;
using plat::ks::client::Client;
using plat::ks::client::CompletedBuffer;
using plat::ks::client::Handle;

constexpr LONG kWidth = 320, kHeight = 180;
constexpr ULONG kHeaderSize = sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO);

void UseVirtualClock() {
    static std::once_flag once;
    std::call_once(once, [] {
        clk::UseVirtualClock();
        clk::RegisterThread("bench");
    });
}

Handle VideoPin(const Client& client, Handle filter, LONGLONG interval) {
    ULONG pinId = 0;
    if (!qncap::FindPin(client, filter, PINNAME_VIDEO_CAPTURE, &pinId))
        return 0;
    std::vector<std::vector<uint8_t>> ranges;
    client.DataRanges(filter, pinId, &ranges);
    for (const auto& bytes : ranges) {
        KS_DATARANGE_VIDEO range;
        if (bytes.size() < sizeof range)
            continue;
        std::memcpy(&range, bytes.data(), sizeof range);
        if (range.VideoInfoHeader.bmiHeader.biCompression != KsFourcc('Y', 'U', 'Y', '2'))
            continue;
        range.VideoInfoHeader.bmiHeader.biWidth = kWidth;
        range.VideoInfoHeader.bmiHeader.biHeight = kHeight;
        range.VideoInfoHeader.AvgTimePerFrame = interval;
        std::vector<uint8_t> mine(sizeof range), format;
        std::memcpy(mine.data(), &range, sizeof range);
        Handle pin = 0;
        if (NT_SUCCESS(client.Intersect(filter, pinId, {mine}, &format)) &&
            NT_SUCCESS(client.CreatePin(filter, pinId, format.data(), format.size(), &pin)))
            return pin;
    }
    return 0;
}

Handle AudioPin(const Client& client, Handle filter, ULONG rate) {
    KSDATARANGE_AUDIO caller{};
    caller.DataRange.FormatSize = sizeof(caller);
    caller.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    caller.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    caller.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    caller.MaximumChannels = 2;
    caller.MinimumBitsPerSample = caller.MaximumBitsPerSample = 16;
    caller.MinimumSampleFrequency = caller.MaximumSampleFrequency = rate;
    std::vector<uint8_t> mine(sizeof caller), format;
    std::memcpy(mine.data(), &caller, sizeof caller);
    Handle pin = 0;
    if (NT_SUCCESS(client.Intersect(filter, 0, {mine}, &format)) &&
        NT_SUCCESS(client.CreatePin(filter, 0, format.data(), format.size(), &pin)))
        return pin;
    return 0;
}

bool Run(const Client& client, Handle pin, Handle clock, ULONG buffers, ULONG bytes) {
    if (!NT_SUCCESS(client.SetPinClock(pin, clock)))
        return false;
    for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE}) {
        if (!NT_SUCCESS(client.SetState(pin, s)))
            return false;
    }
    for (ULONG i = 0; i < buffers; ++i) {
        if (!NT_SUCCESS(client.QueueBuffer(pin, plat::ks::client::BufferKind::ScatteredPages, bytes,
                                           kHeaderSize, nullptr)))
            return false;
    }
    return NT_SUCCESS(client.SetState(pin, KSSTATE_RUN));
}

void Stop(const Client& client, Handle pin) {
    client.SetState(pin, KSSTATE_PAUSE);
    client.SetState(pin, KSSTATE_STOP);
    client.Close(pin);
}

// Where a stream is against the clock: its stamp less the time its content covers.
struct Offset {
    LONGLONG stamp;
    double offset;  // 100 ns units
};

void BM_AvSync(benchmark::State& state) {
    UseVirtualClock();
    const ULONG rate = static_cast<ULONG>(state.range(0));
    const bool ntsc = state.range(1) == 5994;
    const char* env = std::getenv("QN_AV_SYNC_SECONDS");
    const int64_t seconds = env != nullptr ? std::atoll(env) : 3600;
    // The source's frame period: 60 or 60000/1001 frames a second.
    const double period = ntsc ? 1e7 * 1001 / 60000 : 1e7 / 60;
    // What the video pin is asked for: the period in whole 100 ns units.
    const LONGLONG interval = std::llround(period);
    for (auto _ : state) {
        std::string error;
        const auto source =
            qncap::ParseSource(std::string("hdmi:1280x720p") + (ntsc ? "59.94" : "60") +
                                   ",audio=" + std::to_string(rate),
                               &error);
        auto machine = qncap::Machine::Start(*qn::sim::FindPreset("kauri"), 0, &error);
        if (!source || !machine) {
            state.SkipWithError(error.c_str());
            return;
        }
        {
            std::lock_guard lock(machine->system().board().model().Lock());
            machine->system().function().Video().SetPixelWork(false);
        }
        if (!(error = machine->AttachSource(0, *source)).empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        clk::SleepFor(500 * clk::kMillisecond);
        const Client& client = machine->client();
        const auto filters = qncap::PublishedFilters();
        const auto* videoEntry = qncap::FindFilter(filters, qncap::FilterKind::Video, 0);
        const auto* audioEntry = qncap::FindFilter(filters, qncap::FilterKind::Audio, 0);
        Handle videoFilter = 0, audioFilter = 0, clock = 0;
        if (videoEntry == nullptr || audioEntry == nullptr ||
            !NT_SUCCESS(client.OpenFilter(videoEntry->entry.link, &videoFilter)) ||
            !NT_SUCCESS(client.OpenFilter(audioEntry->entry.link, &audioFilter)) ||
            !NT_SUCCESS(client.CreateClock(&clock)) ||
            !NT_SUCCESS(client.SetClockState(clock, KSSTATE_RUN))) {
            state.SkipWithError("cannot open the filters");
            return;
        }
        const Handle video = VideoPin(client, videoFilter, interval);
        const Handle audio = AudioPin(client, audioFilter, rate);
        const ULONG audioBytes = rate / 100 * 4;
        if (video == 0 || audio == 0 || !Run(client, video, clock, 4, kWidth * kHeight * 2) ||
            !Run(client, audio, clock, 16, audioBytes)) {
            state.SkipWithError("the pins do not run");
            return;
        }
        std::vector<Offset> audioOffsets, videoOffsets;
        std::atomic<bool> done{false};
        KEVENT finished;
        KeInitializeEvent(&finished, NotificationEvent, FALSE);
        std::thread audioThread([&] {
            clk::RegisterThread("bench audio");
            uint64_t frames = 0;
            CompletedBuffer b;
            while (!done && NT_SUCCESS(client.WaitBuffer(audio, 2 * clk::kSecond, &b))) {
                if ((b.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) != 0)
                    audioOffsets.push_back(
                        {b.header.PresentationTime.Time,
                         double(b.header.PresentationTime.Time) - double(frames) * 1e7 / rate});
                frames += b.header.DataUsed / 4;
                client.Requeue(audio, b, nullptr);
            }
            KeSetEvent(&finished, 0, FALSE);
        });
        const int64_t end = clk::Now() + seconds * clk::kSecond;
        CompletedBuffer b;
        while (clk::Now() < end && NT_SUCCESS(client.WaitBuffer(video, 2 * clk::kSecond, &b))) {
            if ((b.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) != 0 &&
                b.HasFrameInfo()) {
                const double frame = double(b.FrameInfo().PictureNumber);
                videoOffsets.push_back({b.header.PresentationTime.Time,
                                        double(b.header.PresentationTime.Time) - frame * interval});
            }
            client.Requeue(video, b, nullptr);
        }
        done = true;
        KeWaitForSingleObject(&finished, Executive, KernelMode, FALSE, nullptr);
        audioThread.join();
        Stop(client, video);
        Stop(client, audio);
        client.Close(videoFilter);
        client.Close(audioFilter);
        machine->Shutdown();

        // At each audio buffer, the distance to the video frame delivered last before it.
        double worst = 0, last = 0;
        size_t j = 0;
        for (const Offset& a : audioOffsets) {
            while (j + 1 < videoOffsets.size() && videoOffsets[j + 1].stamp <= a.stamp)
                ++j;
            if (videoOffsets.empty() || videoOffsets[j].stamp > a.stamp)
                continue;
            last = (a.offset - audioOffsets[0].offset) -
                   (videoOffsets[j].offset - videoOffsets[0].offset);
            worst = std::max(worst, std::abs(last));
        }
        state.counters["drift_max_ms"] = worst / 1e4;
        state.counters["drift_end_ms"] = last / 1e4;
        state.counters["block_ms"] = 192.0 * 1e3 / rate;
        state.counters["audio_buffers"] = double(audioOffsets.size());
        state.counters["video_frames"] = double(videoOffsets.size());
        state.counters["simulated_s"] = double(seconds);
        state.counters["within_one_block"] = worst <= 192.0 * 1e7 / rate ? 1 : 0;
        // The pin's frame interval is the source's period rounded to 100 ns: what that alone
        // puts between the video pin's pace and the source over the run.
        state.counters["interval_rounding_ms"] =
            (double(interval) - period) * double(videoOffsets.size()) / 1e4;
    }
}
BENCHMARK(BM_AvSync)
    ->ArgsProduct({{44100, 48000, 96000}, {5994, 6000}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
