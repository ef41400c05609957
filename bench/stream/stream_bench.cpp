// Capturing 1080p60 YUY2 from a simulated Kauri board's HDMI input through the driver, as an
// application does (client API, a capture pin with four buffers requeued as they come back):
//
//   BM_Capture/driver_only   frames a second and process CPU time per frame with the board
//                            model's pixel rendering switched off: what remains is the driver
//                            (worker, transfer programs, interrupts, completion) plus the model's
//                            timing and its DMA writes into the buffers
//   BM_Capture/whole_path    the same with the model drawing, scaling and converting every pixel
//   BM_Latency/...           the time from the end of a frame's active picture at the input to the
//                            buffer's completion, p50 and p99, paced and low-latency with stripes
//                            of 32, 64 lines or the whole frame
//
// Everything runs on the virtual clock, so the rate and CPU figures are the host's work per
// frame, and the latencies are simulated time: what the driver's scheduling and the board's
// capture and transfer timing add (with the transfer engines limited to kBusBytesPerSecond),
// repeatable from run to run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/host/clock.h"
#include "platform/ks/client/client.h"
#include "platform/ks/media_video.h"
#include "platform/ks/standard_sets.h"
#include "sim/presets/presets.h"
#include "sim/video/frame_code.h"
#include "tools/qncap/device_view.h"
#include "tools/qncap/machine.h"

namespace {

namespace clk = plat::clock;
using plat::ks::client::Client;
using plat::ks::client::CompletedBuffer;
using plat::ks::client::Handle;

constexpr LONG kWidth = 1920, kHeight = 1080;
constexpr LONGLONG k60Fps = 166667;
constexpr ULONG kHeaderSize = sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO);
constexpr int kBuffers = 4;
// The model's transfer engines write to the host at what a PCI Express 2.0 x4 link carries in
// practice (an assumption of the benchmark: the model's transfers otherwise take no time, and
// every low-latency stripe height would then complete at the frame's end).
constexpr uint64_t kBusBytesPerSecond = 1600000000;

struct Options {
    bool pixelWork = true;
    bool lowLatency = false;
    ULONG stripeHeight = 0;  // 0: the driver's default
};

// A running YUY2 1080p60 capture pin on a simulated Kauri board with a 1080p60 pattern.
class Capture {
  public:
    // Null, with the benchmark's error set, when anything fails.
    static std::unique_ptr<Capture> Open(benchmark::State& state, const Options& options);
    ~Capture();

    // The next completed buffer, requeued; false on a time-out.
    bool Next(CompletedBuffer* done);
    // Frame end (platform clock) of the picture in a completed buffer, from its frame code.
    std::optional<int64_t> FrameEnd(const CompletedBuffer& done) const;

  private:
    std::unique_ptr<qncap::Machine> machine_;
    Handle filter_ = 0, pin_ = 0;
    int64_t boardOffset_ = 0, activeDuration_ = 0;
};

std::unique_ptr<Capture> Capture::Open(benchmark::State& state, const Options& options) {
    auto fail = [&](const std::string& why) {
        state.SkipWithError(why.c_str());
        return nullptr;
    };
    const qn::sim::Preset* preset = qn::sim::FindPreset("kauri");
    std::string error;
    std::optional<qncap::SourceDescription> source =
        qncap::ParseSource("hdmi:1920x1080p60", &error);
    if (preset == nullptr || !source)
        return fail("no kauri preset or source: " + error);
    auto capture = std::unique_ptr<Capture>(new Capture);
    capture->machine_ = qncap::Machine::Start(*preset, 0, &error);
    if (!capture->machine_)
        return fail(error);
    qncap::Machine& machine = *capture->machine_;
    std::vector<qncap::Machine::ChannelValue> values;
    if (options.lowLatency)
        values.push_back({u"VideoCapturePresetLowLatency", 1});
    if (options.stripeHeight != 0)
        values.push_back({u"LowLatencyStripeHeight", options.stripeHeight});
    if (!values.empty() && !(error = machine.SetChannelValues(values)).empty())
        return fail(error);
    {
        std::lock_guard lock(machine.system().board().model().Lock());
        machine.system().function().Video().SetPixelWork(options.pixelWork);
        for (unsigned engine = 0; engine < 2; ++engine)
            machine.system().function().TransferEngine(engine).SetBusRate(kBusBytesPerSecond);
    }
    if (!(error = machine.AttachSource(0, *source)).empty())
        return fail(error);
    capture->boardOffset_ = machine.BoardTimeOffset();
    const qn::sim::SignalTiming& t = source->timing;
    // The frame code carries the time of the frame-start event, at the first active line.
    capture->activeDuration_ =
        static_cast<int64_t>(uint64_t{t.vActive} * t.HTotal() * clk::kSecond / t.pixelClockHz);

    // Let the driver see the input lock and reconfigure capture before the pin starts.
    clk::SleepFor(500 * clk::kMillisecond);

    const Client& client = machine.client();
    const std::vector<qncap::FilterEntry> filters = qncap::PublishedFilters();
    const qncap::FilterEntry* video = qncap::FindFilter(filters, qncap::FilterKind::Video, 0);
    ULONG pinId = 0;
    if (video == nullptr || !NT_SUCCESS(client.OpenFilter(video->entry.link, &capture->filter_)) ||
        !qncap::FindPin(client, capture->filter_, PINNAME_VIDEO_CAPTURE, &pinId))
        return fail("no video capture pin");
    std::vector<std::vector<uint8_t>> ranges;
    client.DataRanges(capture->filter_, pinId, &ranges);
    std::vector<uint8_t> format;
    for (const auto& bytes : ranges) {
        KS_DATARANGE_VIDEO range;
        if (bytes.size() < sizeof range)
            continue;
        std::memcpy(&range, bytes.data(), sizeof range);
        if (range.VideoInfoHeader.bmiHeader.biCompression != KsFourcc('Y', 'U', 'Y', '2'))
            continue;
        range.VideoInfoHeader.bmiHeader.biWidth = kWidth;
        range.VideoInfoHeader.bmiHeader.biHeight = kHeight;
        range.VideoInfoHeader.AvgTimePerFrame = k60Fps;
        std::vector<uint8_t> mine(sizeof range);
        std::memcpy(mine.data(), &range, sizeof range);
        if (NT_SUCCESS(client.Intersect(capture->filter_, pinId, {mine}, &format)))
            break;
        format.clear();
    }
    if (format.empty() || !NT_SUCCESS(client.CreatePin(capture->filter_, pinId, format.data(),
                                                       format.size(), &capture->pin_)))
        return fail("no YUY2 1920x1080 pin");
    for (KSSTATE s : {KSSTATE_ACQUIRE, KSSTATE_PAUSE}) {
        if (!NT_SUCCESS(client.SetState(capture->pin_, s)))
            return fail("the pin does not start");
    }
    for (int i = 0; i < kBuffers; ++i) {
        if (!NT_SUCCESS(client.QueueBuffer(capture->pin_,
                                           plat::ks::client::BufferKind::ScatteredPages,
                                           kWidth * kHeight * 2, kHeaderSize, nullptr)))
            return fail("cannot queue buffers");
    }
    if (!NT_SUCCESS(client.SetState(capture->pin_, KSSTATE_RUN)))
        return fail("the pin does not run");
    return capture;
}

Capture::~Capture() {
    if (!machine_)
        return;
    const Client& client = machine_->client();
    if (pin_ != 0) {
        client.SetState(pin_, KSSTATE_PAUSE);
        client.SetState(pin_, KSSTATE_STOP);
        client.Close(pin_);
    }
    if (filter_ != 0)
        client.Close(filter_);
    machine_->Shutdown();
}

bool Capture::Next(CompletedBuffer* done) {
    const Client& client = machine_->client();
    if (!NT_SUCCESS(client.WaitBuffer(pin_, 2 * clk::kSecond, done)))
        return false;
    return NT_SUCCESS(client.Requeue(pin_, *done, nullptr));
}

std::optional<int64_t> Capture::FrameEnd(const CompletedBuffer& done) const {
    const std::span<const uint8_t> bytes = done.Filled();
    if (bytes.size() < kWidth * 2)
        return std::nullopt;
    // YUY2: luma in every second byte of the first line.
    const std::optional<qn::sim::FrameCode> code =
        qn::sim::DecodeFrameCode(bytes.data(), kWidth, 2, 128);
    if (!code)
        return std::nullopt;
    return static_cast<int64_t>(code->time) - boardOffset_ + activeDuration_;
}

// Sets up the virtual clock once for the process, with this thread taking part in it.
void UseVirtualClock() {
    static std::once_flag once;
    std::call_once(once, [] {
        clk::UseVirtualClock();
        clk::RegisterThread("bench");
    });
}

// A running capture past its first buffers (which include the start), or null with the
// benchmark's error set.
std::unique_ptr<Capture> Started(benchmark::State& state, const Options& options) {
    UseVirtualClock();
    std::unique_ptr<Capture> capture = Capture::Open(state, options);
    CompletedBuffer done;
    for (int i = 0; capture && i < kBuffers; ++i) {
        if (!capture->Next(&done)) {
            state.SkipWithError("no frame came back");
            return nullptr;
        }
    }
    return capture;
}

void BM_Capture(benchmark::State& state, bool pixelWork) {
    std::unique_ptr<Capture> capture = Started(state, {.pixelWork = pixelWork});
    if (!capture)
        return;
    CompletedBuffer done;
    for (auto _ : state) {
        if (!capture->Next(&done))
            return state.SkipWithError("no frame came back");
        benchmark::DoNotOptimize(done.header.DataUsed);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 2);
}
BENCHMARK_CAPTURE(BM_Capture, driver_only, false)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Capture, whole_path, true)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// 0 stripe height: paced (the stripe height does not matter then); 2160: stripes of a whole
// 1080-line frame.
void BM_Latency(benchmark::State& state, bool lowLatency, ULONG stripeHeight) {
    std::unique_ptr<Capture> capture =
        Started(state, {.lowLatency = lowLatency, .stripeHeight = stripeHeight});
    if (!capture)
        return;
    CompletedBuffer done;
    std::vector<double> latencies;
    for (auto _ : state) {
        if (!capture->Next(&done))
            return state.SkipWithError("no frame came back");
        const int64_t completed = clk::Now();
        if (const std::optional<int64_t> end = capture->FrameEnd(done))
            latencies.push_back(static_cast<double>(completed - *end) / clk::kMillisecond);
    }
    if (latencies.empty())
        return state.SkipWithError("no frame carried a readable frame code");
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<size_t>(q * static_cast<double>(latencies.size())))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["coded"] =
        static_cast<double>(latencies.size()) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_Latency, paced, false, 0)->Iterations(240)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Latency, low_latency_stripe_32, true, 32)
    ->Iterations(240)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Latency, low_latency_stripe_64, true, 64)
    ->Iterations(240)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Latency, low_latency_whole_frame, true, 2160)
    ->Iterations(240)
    ->Unit(benchmark::kMillisecond);

}  // namespace
