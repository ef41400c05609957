// Building transfer programs per frame: common formats at 1080p and 2160p, top-down and bottom-up,
// over a buffer of shuffled 4 KiB pages (as a locked application buffer is mapped) and over one
// contiguous bus range. Reported per descriptor written; the build must allocate nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "driver/board/video/pixel_formats.h"
#include "driver/board/video/transfer_program.h"
#include "platform/kernel/host/pool_stats.h"

namespace {

// Measures what it costs to build one frame's transfer program for different formats, sizes, line
// orders and memory layouts. The benchmark turns its four arguments into a TransferPicture,
// derives the stride and byte count, prepares the page list and descriptor array, and then times
// BuildTransferProgram alone. Each pass overwrites the same descriptor array. Pool allocations are
// counted across the timed loop, and a non-zero difference marks the run as failed.
struct Format {
    const char* name;
    ULONG fourcc;
    ULONG bitsPerPixel;
};
// RGB32 keeps fourcc 0 in the picture itself; the stride and size helpers are given Fourcc::BGRA
// in its place.
const Format kFormats[] = {
    {"YUY2", Fourcc::YUY2, 16}, {"NV12", Fourcc::NV12, 12}, {"I420", Fourcc::I420, 12},
    {"P010", Fourcc::P010, 24}, {"RGB32", 0, 32},
};
struct Size {
    ULONG width, height;
};
const Size kSizes[] = {{1920, 1080}, {4096, 2160}};
constexpr ULONG kPage = 4096;

// One element per page, the pages in a fixed random order.
std::vector<SCATTER_GATHER_ELEMENT> ShuffledPages(ULONG bytes) {
    // Rounds up, so a part-filled last page still gets an element: 4,147,200 bytes are 1012.5
    // pages and give 1013.
    const ULONG pages = (bytes + kPage - 1) / kPage;
    std::vector<ULONG> order(pages);
    for (ULONG i = 0; i < pages; ++i)
        order[i] = i;
    // The seed is constant, so repeated runs use the same page order and their times can be
    // compared.
    std::shuffle(order.begin(), order.end(), std::mt19937(20261215));
    std::vector<SCATTER_GATHER_ELEMENT> elements(pages);
    for (ULONG i = 0; i < pages; ++i) {
        // The product is formed in 64 bits and the addresses start at 4 GiB, so the high address
        // half is in use: order 3 gives 0x100003000.
        elements[i].Address.QuadPart = 0x100000000LL + LONGLONG{order[i]} * kPage;
        elements[i].Length = kPage;
    }
    return elements;
}

// Arguments: format, size, bottom-up, contiguous.
void BM_BuildTransferProgram(benchmark::State& state) {
    const Format& format = kFormats[state.range(0)];
    const Size& size = kSizes[state.range(1)];
    const bool bottomUp = state.range(2) != 0, contiguous = state.range(3) != 0;
    TransferPicture picture;
    picture.fourcc = format.fourcc;
    picture.width = size.width;
    picture.height = size.height;
    picture.bitsPerPixel = format.bitsPerPixel;
    picture.stride =
        MinimumStride(format.fourcc == 0 ? Fourcc::BGRA : format.fourcc, size.width, 4);
    picture.bottomUp = bottomUp;
    picture.linesPerInterrupt = 16;
    const ULONG bytes = ImageSize(format.fourcc == 0 ? Fourcc::BGRA : format.fourcc, size.width,
                                  size.height, picture.stride);
    const std::vector<SCATTER_GATHER_ELEMENT> pages = ShuffledPages(bytes);
    // Allocated once at full capacity before the loop, so the timed part only fills it.
    std::vector<TransferDescriptor> descriptors(kTransferProgramCapacity);
    TransferProgram program;
    program.descriptors = descriptors.data();
    program.capacity = kTransferProgramCapacity;
    PHYSICAL_ADDRESS base;
    base.QuadPart = 0x100000000LL;

    // The count is a running total, so only its growth from here to the end of the loop is judged.
    const uint64_t allocations = plat::pool::AllocationCount();
    for (auto _ : state) {
        const NTSTATUS status =
            contiguous ? BuildTransferProgram(&program, base, bytes, picture)
                       : BuildTransferProgram(&program, pages.data(),
                                              static_cast<ULONG>(pages.size()), picture);
        if (status != STATUS_SUCCESS) {
            state.SkipWithError("build failed");
            break;
        }
        benchmark::DoNotOptimize(program.descriptors);
        benchmark::ClobberMemory();
    }
    const uint64_t allocated = plat::pool::AllocationCount() - allocations;
    if (allocated != 0)
        state.SkipWithError("the build allocated from the pool");
    state.SetLabel(std::string(format.name) + " " + std::to_string(size.width) + "x" +
                   std::to_string(size.height) + (bottomUp ? " bottom-up" : " top-down") +
                   (contiguous ? " contiguous" : " shuffled pages"));
    // The length left by the last build also feeds the inverted rate below: 1000 descriptors in a
    // 2.5 us pass read as 2.5 ns.
    state.counters["descriptors"] = program.length;
    state.counters["pool_allocations"] = static_cast<double>(allocated);
    // Seconds per descriptor (shown with its unit prefix: 2.5n is 2.5 ns).
    state.counters["per_descriptor"] =
        benchmark::Counter(program.length, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildTransferProgram)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"format", "size", "bottom_up", "contiguous"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
