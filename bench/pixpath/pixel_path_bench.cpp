// The board model's pixel path for one frame: a frame in board memory (10-bit RGB frame-store
// words) through a processing output (scale, colour matrix to BT.709 limited, packing) and a
// transfer engine into scattered host pages; beside libswscale converting the same frame from
// the same 10-bit RGB words, and libyuv converting its 8-bit ARGB form (a box scale first where
// the size changes). Megapixels a second of output are in the "MP/s" counter.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/kernel/dma.h"
#include "platform/kernel/host/bus.h"
#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/memory.h"
#include "sim/blocks/transfer_engine.h"
#include "sim/board/board_model.h"
#include "sim/video/signal_format.h"
#include "sim/video/video_block.h"
#include "tests/support/host_pages.h"
#include "tests/support/test_dma_function.h"

namespace {

using qn::sim::ProcessingOutput;
using qn::sim::TransferEngineBlock;

// Times whole video frames through a simulated capture board and through two software libraries
// doing comparable work. BM_BoardPixelPath loads a test frame into board memory, builds a
// scattered transfer program, sets the scaler and colour matrix, and then starts one frame per
// pass through register writes. BM_Swscale and BM_Libyuv convert the same generated frame on the
// host. BM_CaptureFrame covers the opposite direction, letting a virtual clock run while the board
// stores a test pattern. In the register path, geometry and program must be written before the
// start or enable write.
constexpr int64_t kFrameAddress = 0x4000000;
// Register base added to both the processing output's offsets and the capture channel's offsets.
constexpr uint32_t kBlock = 0x2000;

// The values double as the benchmarks' third argument, which is cast straight to this type, so
// they must match the numbers listed in Sizes.
enum Format : int { kNv12 = 0, kYuy2 = 1 };

// A test frame of 10-bit RGB: smooth gradients with some detail.
std::vector<uint32_t> MakeFrame(uint32_t w, uint32_t h) {
    // The first two components are ramps that stay below 1023: at width 3840 the last column gives
    // 3839 * 1023 / 3840 = 1022. The third is an XOR pattern that changes from pixel to pixel.
    std::vector<uint32_t> words(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            words[size_t{y} * w + x] =
                qn::sim::StoreWord(x * 1023 / w, y * 1023 / h, (x ^ y) & 1023);
    return words;
}

using qn::test::HostPages;

// Bus-contiguous memory for the transfer program, as the driver's common buffer is.
class ProgramBuffer {
  public:
    explicit ProgramBuffer(const std::vector<uint32_t>& words)
        : bytes_(static_cast<ULONG>(words.size() * 4)), adapter_(function_.Adapter()) {
        virtual_ = adapter_->DmaOperations->AllocateCommonBuffer(adapter_, bytes_, &logical_, TRUE);
        // The engine is given only a bus address, so the program must be copied here from the
        // vector's ordinary memory.
        std::memcpy(virtual_, words.data(), bytes_);
    }
    ~ProgramBuffer() {
        // The length, both addresses and the cache flag repeat those of the allocation, as the DMA
        // interface requires. function_ is still alive here, since members are destroyed after
        // this body.
        adapter_->DmaOperations->FreeCommonBuffer(adapter_, bytes_, logical_, virtual_, TRUE);
    }
    uint64_t Bus() const { return static_cast<uint64_t>(logical_.QuadPart); }

  private:
    ULONG bytes_;
    // Must stay declared before adapter_, which is initialized from it; members are initialized in
    // declaration order.
    qn::test::TestDmaFunction function_;
    PDMA_ADAPTER adapter_;
    PVOID virtual_ = nullptr;
    PHYSICAL_ADDRESS logical_{};
};

// One frame's program: each stream line in turn into the buffer, split at page boundaries.
std::vector<uint32_t> ProgramWords(const HostPages& host, const std::vector<size_t>& lines) {
    std::vector<uint32_t> words;
    // Runs on across lines without a reset, so the lines lie packed in the buffer with no padding
    // between them.
    size_t at = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        size_t left = lines[n];
        bool first = true;
        while (left > 0) {
            // A piece ends at the line's end or the page's end, whichever comes first. With
            // 3840-byte lines the first fits in page 0, and the second is split into 256 bytes up
            // to the page end and 3584 in the next page.
            const size_t piece = std::min(left, PAGE_SIZE - at % PAGE_SIZE);
            const uint64_t bus = host.Bus(at);
            uint32_t control = static_cast<uint32_t>(piece);
            // The flags share a word with the byte count. A line that fits in one piece gets both
            // the first and the end flag.
            if (first)
                control |= TransferEngineBlock::kFirstOfLine;
            if (piece == left)
                control |= TransferEngineBlock::kEndOfGroup;
            // Four words make one descriptor: bus address low, bus address high, line number
            // counted from 1, and control. The program length set later relies on this size.
            words.insert(words.end(), {static_cast<uint32_t>(bus), static_cast<uint32_t>(bus >> 32),
                                       static_cast<uint32_t>(n + 1), control});
            first = false;
            at += piece;
            left -= piece;
        }
    }
    // The last descriptor is patched once the loops are done: its third word gets the final tag
    // and its fourth the interrupt flag. This needs at least one non-empty line.
    words[words.size() - 2] |= TransferEngineBlock::kTagFinal;
    words.back() |= TransferEngineBlock::kInterrupt;
    return words;
}

// YUY2 takes two bytes a pixel. NV12 sends one luma byte a pixel and, after each second line, a
// chroma line of the same byte length, so 1920x1080 gives 1080 + 540 = 1620 lines. Luma and chroma
// lines therefore alternate in the stream, two to one, instead of forming two planes.
std::vector<size_t> StreamLines(Format f, uint32_t w, uint32_t h) {
    std::vector<size_t> lines;
    for (uint32_t y = 0; y < h; ++y) {
        lines.push_back(f == kYuy2 ? 2 * size_t{w} : w);
        if (f == kNv12 && y % 2 == 1)
            lines.push_back(w);
    }
    return lines;
}

// RGB full range to BT.709 limited YCbCr, in the hardware's order (rows Cr, Y, Cb).
void WriteMatrix(qn::sim::Function& fn) {
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    // Limited range spans 876 codes for luma (64 to 940) and 896 for chroma (64 to 960), out of
    // 1023 for full range.
    const double ys = 876.0 / 1023, cs = 896.0 / 1023;
    // The coefficients in each chroma row add up to zero, so a grey input leaves just the offset
    // of 512. The luma row adds up to 876/1023, so full white lands on 64 + 876 = 940.
    const double m[3][3] = {{cs * 0.5, -cs * 0.5 * kg / (1 - kr), -cs * 0.5 * kb / (1 - kr)},
                            {ys * kr, ys * kg, ys * kb},
                            {-cs * 0.5 * kr / (1 - kb), -cs * 0.5 * kg / (1 - kb), cs * 0.5}};
    const int offset[3] = {512, 64, 512};
    // Fixed point with 8 fraction bits, negatives as 16-bit two's complement. The green weight of
    // luma, 0.6124, becomes 157; the green weight of Cr, -0.3978, becomes -102, stored as 0xFF9A.
    // The mask keeps sign bits out of the neighbouring field.
    auto fixed = [](double v) { return static_cast<uint32_t>(std::lround(v * 256)) & 0xFFFF; };
    for (uint32_t k = 0; k < 3; ++k) {
        // Each matrix row fills three 32-bit registers, hence the step of 12 bytes.
        const uint32_t base = kBlock + ProcessingOutput::kMatrix + 12 * k;
        fn.WriteRegister(base, fixed(m[k][0]) | fixed(m[k][1]) << 16);
        fn.WriteRegister(base + 4, fixed(m[k][2]) | static_cast<uint32_t>(offset[k]) << 16);
        // The unsigned constants matter: 960 shifted by 22 bits in all does not fit in a signed
        // int. The value written is 0xF0001000.
        fn.WriteRegister(base + 8, (64u | 960u << 16) << 6);
    }
}

void BM_BoardPixelPath(benchmark::State& state) {
    const uint32_t srcW = static_cast<uint32_t>(state.range(0)), srcH = srcW * 9 / 16;
    const uint32_t outW = static_cast<uint32_t>(state.range(1)), outH = outW * 9 / 16;
    const Format format = static_cast<Format>(state.range(2));
    qn::sim::BoardModel board(*qn::sim::FindPreset("kauri"), {});
    qn::sim::Function& fn = board.function(0);
    // Leaves the loop's many register writes out of the trace; rule violations are still read from
    // it at the end.
    board.trace().SetRegisterAccesses(false);
    const std::vector<uint32_t> frame = MakeFrame(srcW, srcH);
    std::memcpy(fn.Video().Memory().Span(kFrameAddress, frame.size() * 4), frame.data(),
                frame.size() * 4);

    const std::vector<size_t> lines = StreamLines(format, outW, outH);
    size_t total = 0;
    for (size_t n : lines)
        total += n;
    HostPages host(total);
    const std::vector<uint32_t> program = ProgramWords(host, lines);
    ProgramBuffer programPages(program);

    // Non-zero only when shrinking, in units of 1/2048: 3840 to 1920 gives 2048, and equal sizes
    // give 0.
    auto amount = [](uint32_t from, uint32_t to) {
        return from > to ? ((from - to) << 11) / to : 0;
    };
    auto reg = [&](uint32_t offset, uint32_t value) { fn.WriteRegister(kBlock + offset, value); };
    // The low part is the source step per output pixel with 4096 meaning 1:1, so 3840 to 1920
    // gives 8192. The reduction amount sits above it from bit 20.
    reg(ProcessingOutput::kScaleH, amount(srcW, outW) << 20 | srcW * 4096 / outW);
    reg(ProcessingOutput::kScaleV, amount(srcH, outH) << 20 | srcH * 4096 / outH);
    // Sizes are written as last index, width in the low half and height in the high half: 1919 and
    // 1079 for 1920x1080.
    reg(ProcessingOutput::kSourceSize, (srcW - 1) | (srcH - 1) << 16);
    reg(ProcessingOutput::kOutputSize, (outW - 1) | (outH - 1) << 16);
    reg(ProcessingOutput::kColumns, (outW - 1) << 16);
    reg(ProcessingOutput::kLines, (outH - 1) << 16);
    WriteMatrix(fn);
    // The packing code and the line list from StreamLines depend on the same format and have to
    // change together, or the stream will not match the program.
    const uint32_t code = format == kNv12 ? 0x41 : 0x25;
    const uint32_t engine = 0x340;
    for (auto _ : state) {
        // The engine is enabled and given its program before the output starts, so the descriptors
        // are in place when pixels arrive.
        fn.WriteRegister(engine + TransferEngineBlock::kControl, 1);
        fn.WriteRegister(engine + TransferEngineBlock::kProgramLow,
                         static_cast<uint32_t>(programPages.Bus()));
        fn.WriteRegister(engine + TransferEngineBlock::kProgramHigh,
                         static_cast<uint32_t>(programPages.Bus() >> 32));
        // Counted in descriptors, so the word count is divided by four.
        fn.WriteRegister(engine + TransferEngineBlock::kProgramLength,
                         static_cast<uint32_t>(program.size() / 4));
        reg(ProcessingOutput::kControl, ProcessingOutput::kEnable | code << 24);
        reg(ProcessingOutput::kSource, static_cast<uint32_t>(kFrameAddress));
        reg(ProcessingOutput::kPitch, 4 * srcW);
        reg(ProcessingOutput::kExtent, (srcH - 1) << 16 | srcW << 2);
        // Written last, because it sets off the frame with the registers as they stand.
        reg(ProcessingOutput::kStart, 1);
        // There is no wait in between: the frame is expected to be complete by the time the start
        // write returns.
        if (fn.TransferEngine(0).Busy())
            state.SkipWithError("the transfer did not complete");
        // Disabling the engine and acknowledging its status readies it for the next pass, which
        // enables it again.
        fn.WriteRegister(engine + TransferEngineBlock::kControl, 0);
        fn.WriteRegister(engine + TransferEngineBlock::kStatus, TransferEngineBlock::kAcknowledge);
        benchmark::DoNotOptimize(host.At(0)[0]);
    }
    if (board.trace().ViolationCount() != 0)
        state.SkipWithError(board.trace().Describe(board.trace().Violations()).c_str());
    state.counters["MP/s"] = benchmark::Counter(double(outW) * outH * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Swscale(benchmark::State& state) {
    const int srcW = static_cast<int>(state.range(0)), srcH = srcW * 9 / 16;
    const int outW = static_cast<int>(state.range(1)), outH = outW * 9 / 16;
    const Format format = static_cast<Format>(state.range(2));
    // 10-bit RGB words with R in the low bits, as the frame store holds them.
    AVPixelFormat in = AV_PIX_FMT_X2BGR10LE;
    // The fallback has R and B in swapped positions but the same 32-bit word with 10-bit
    // components.
    if (!sws_isSupportedInput(in))
        in = AV_PIX_FMT_X2RGB10LE;
    const AVPixelFormat out = format == kNv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUYV422;
    SwsContext* ctx =
        sws_getContext(srcW, srcH, in, outW, outH, out, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (ctx == nullptr) {
        state.SkipWithError("libswscale has no such conversion");
        return;
    }
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    // The 1 and the first 0 select full-range input and limited-range output. Brightness stays at
    // 0, and contrast and saturation at 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(ctx, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    const std::vector<uint32_t> frame =
        MakeFrame(static_cast<uint32_t>(srcW), static_cast<uint32_t>(srcH));
    // The first buffer is sized for packed YUY2 at two bytes a pixel; NV12 uses half of it for
    // luma and puts its chroma in the second.
    std::vector<uint8_t> luma(size_t(outW) * outH * 2), chroma(size_t(outW) * outH / 2);
    const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(frame.data()), nullptr, nullptr,
                             nullptr};
    const int srcStride[4] = {4 * srcW, 0, 0, 0};
    uint8_t* dst[4] = {luma.data(), chroma.data(), nullptr, nullptr};
    const int dstStride[4] = {format == kNv12 ? outW : 2 * outW, outW, 0, 0};
    for (auto _ : state) {
        sws_scale(ctx, src, srcStride, 0, srcH, dst, dstStride);
        benchmark::DoNotOptimize(luma[0]);
    }
    sws_freeContext(ctx);
    state.counters["MP/s"] = benchmark::Counter(double(outW) * outH * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Libyuv(benchmark::State& state) {
    const int srcW = static_cast<int>(state.range(0)), srcH = srcW * 9 / 16;
    const int outW = static_cast<int>(state.range(1)), outH = outW * 9 / 16;
    const Format format = static_cast<Format>(state.range(2));
    const std::vector<uint32_t> frame =
        MakeFrame(static_cast<uint32_t>(srcW), static_cast<uint32_t>(srcH));
    // Bytes B, G, R, A: the 8-bit form of the same frame.
    std::vector<uint8_t> argb(frame.size() * 4);
    for (size_t i = 0; i < frame.size(); ++i) {
        const uint32_t w = frame[i];
        // Dropping the two low bits maps 10 bits to 8, so 1023 becomes 255. Blue comes from bits
        // 20 to 29 and red from the lowest ten.
        argb[4 * i] = static_cast<uint8_t>((w >> 20 & 0x3FF) >> 2);
        argb[4 * i + 1] = static_cast<uint8_t>((w >> 10 & 0x3FF) >> 2);
        argb[4 * i + 2] = static_cast<uint8_t>((w & 0x3FF) >> 2);
        argb[4 * i + 3] = 255;
    }
    std::vector<uint8_t> scaled(size_t(outW) * outH * 4);
    std::vector<uint8_t> luma(size_t(outW) * outH * 2), chroma(size_t(outW) * outH / 2);
    for (auto _ : state) {
        const uint8_t* from = argb.data();
        // At equal sizes the conversion reads the source directly, and a stride of 4 * outW is
        // then the source's own stride.
        if (srcW != outW) {
            libyuv::ARGBScale(argb.data(), 4 * srcW, srcW, srcH, scaled.data(), 4 * outW, outW,
                              outH, libyuv::kFilterBox);
            from = scaled.data();
        }
        if (format == kNv12)
            libyuv::ARGBToNV12(from, 4 * outW, luma.data(), outW, chroma.data(), outW, outW, outH);
        else
            libyuv::ARGBToYUY2(from, 4 * outW, luma.data(), 2 * outW, outW, outH);
        benchmark::DoNotOptimize(luma[0]);
    }
    state.counters["MP/s"] = benchmark::Counter(double(outW) * outH * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The capture side: a test pattern written into the ring (with its half-size copy) frame after
// frame on the virtual clock, with a line-progress event every 64 lines.
void BM_CaptureFrame(benchmark::State& state) {
    const bool uhd = state.range(0) != 0;
    const qn::sim::SignalTiming timing =
        uhd ? qn::sim::SignalTiming::P2160(60) : qn::sim::SignalTiming::P1080(60);
    qn::sim::BoardModel board(*qn::sim::FindPreset("kauri"), {});
    board.trace().SetRegisterAccesses(false);
    qn::sim::Function& fn = board.function(0);
    const uint32_t x0 = timing.HStart(), y0 = timing.VStart(), w = timing.hActive;
    auto reg = [&](uint32_t r, uint32_t value) {
        fn.WriteRegister(kBlock + qn::sim::ChannelCaptureBlock::ChannelOffset(0, r), value);
    };
    // First and last positions are both inclusive, hence the minus one. They count from the start
    // of the whole signal line, so blanking comes before x0.
    reg(qn::sim::CaptureEngine::kColumns, x0 | (x0 + w - 1) << 16);
    reg(qn::sim::CaptureEngine::kTopLines, y0 | (y0 + timing.vActive - 1) << 16);
    reg(qn::sim::CaptureEngine::kStoredLine, 64u << 20 | 4 * w);
    // The half-size copy rounds an odd width up, and its upper field is 32 against the full line's
    // 64, in step with its halved size.
    reg(qn::sim::CaptureEngine::kHalfLine, 32u << 20 | 4 * ((w + 1) / 2));
    reg(qn::sim::CaptureEngine::kControl, 1);
    fn.AttachVideoSource(
        0, std::make_shared<qn::sim::TestPatternSource>(timing, qn::sim::SignalColour{}));
    // Total pixels, blanking included, over the pixel clock: 2200 x 1125 at 148.5 MHz would be
    // 1/60 s.
    const double frame = double(timing.HTotal()) * timing.VTotal() / timing.pixelClockHz;
    // The cast cuts off the fraction, so one unit is added to keep a pass from being shorter than
    // a frame.
    for (auto _ : state)
        plat::clock::SleepFor(static_cast<int64_t>(frame * plat::clock::kSecond) + 1);
    const uint64_t frames = fn.Video().Capture(0).FramesCompleted();
    {
        // The board's lock is held while the source is detached, because the board's work runs on
        // another thread. The inner scope releases it before the results are reported.
        std::lock_guard lock(board.Lock());
        fn.AttachVideoSource(0, nullptr);
    }
    // One frame fewer than the number of passes is accepted, as a frame can still be under way
    // when the count is read.
    if (static_cast<int64_t>(frames) + 1 < state.iterations())
        state.SkipWithError("frames were not captured");
    state.counters["MP/s"] = benchmark::Counter(
        double(w) * timing.FrameHeight() * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// The work runs on the platform's hardware thread: real time is what counts.
BENCHMARK(BM_CaptureFrame)
    ->ArgName("uhd")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Arguments: source width, output width, format (0 NV12, 1 YUY2).
void Sizes(benchmark::internal::Benchmark* b) {
    // Sets the shared argument list: two formats at two unscaled sizes, plus one NV12 reduction,
    // five cases for each benchmark it is applied to.
    b->ArgNames({"src", "out", "yuy2"});
    for (int f : {kNv12, kYuy2}) {
        b->Args({1920, 1920, f});
        b->Args({3840, 3840, f});
    }
    b->Args({3840, 1920, kNv12});  // a 2:1 reduction on the way
    b->Unit(benchmark::kMillisecond);
}

// The board and both libraries get the same cases, so their results can be compared row by row.
BENCHMARK(BM_BoardPixelPath)->Apply(Sizes);
BENCHMARK(BM_Swscale)->Apply(Sizes);
BENCHMARK(BM_Libyuv)->Apply(Sizes);

}  // namespace
