// Device writes of a captured frame into a locked buffer over scattered pages, as the board
// model's pixel path makes them: one line at a time, split where the scatter-gather list splits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kernel/dma.h"
#include "platform/kernel/host/bus.h"
#include "platform/kernel/host/dma.h"
#include "platform/kernel/kernel.h"
#include "tests/support/test_dma_function.h"

namespace {

constexpr ULONG kLineBytes = 1920 * 2;  // YUY2
constexpr ULONG kLines = 1080;
constexpr ULONG kFrameBytes = kLineBytes * kLines;  // 4 147 200

// The constructor below passes CaptureList as a callback, while CaptureList's body needs the
// complete struct, so both are declared ahead.
struct LockedFrame;
void CaptureList(PDEVICE_OBJECT, PIRP, PSCATTER_GATHER_LIST list, PVOID context);

// A locked frame buffer and its scatter-gather list, made the way a driver makes them.
struct LockedFrame {
    LockedFrame() : adapter(function.Adapter()) {
        // The extra page leaves room for the frame to start 64 bytes into the buffer. That offset
        // keeps page boundaries and line boundaries from coinciding at the start.
        buffer = static_cast<uint8_t*>(std::aligned_alloc(PAGE_SIZE, kFrameBytes + PAGE_SIZE));
        std::memset(buffer, 0, kFrameBytes + PAGE_SIZE);
        mdl = IoAllocateMdl(buffer + 64, kFrameBytes, FALSE, FALSE, nullptr);
        // Write access is asked for because the device will write into these pages.
        MmProbeAndLockPagesChecked(mdl, KernelMode, IoWriteAccess);
        KIRQL old;
        // GetScatterGatherList has to be called at DISPATCH_LEVEL, so the level is raised just
        // around it.
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        // The last FALSE gives the direction, device to memory. The benchmark uses the elements
        // straight after construction, so it relies on CaptureList having run by then.
        adapter->DmaOperations->GetScatterGatherList(adapter, nullptr, mdl, buffer + 64,
                                                     kFrameBytes, CaptureList, this, FALSE);
        KeLowerIrql(old);
    }
    // Teardown reverses the set-up: the list goes back before the pages are unlocked, and the MDL
    // is freed before the memory it describes.
    ~LockedFrame() {
        adapter->DmaOperations->PutScatterGatherList(adapter, list, FALSE);
        MmUnlockPages(mdl);
        IoFreeMdl(mdl);
        std::free(buffer);
    }
    // A copy would release the same list, MDL and buffer a second time.
    LockedFrame(const LockedFrame&) = delete;
    LockedFrame& operator=(const LockedFrame&) = delete;

    // Declared before adapter, which the constructor initialises from it.
    qn::test::TestDmaFunction function;
    PDMA_ADAPTER adapter;
    uint8_t* buffer = nullptr;
    PMDL mdl = nullptr;
    PSCATTER_GATHER_LIST list = nullptr;
    std::vector<SCATTER_GATHER_ELEMENT> elements;
};

void CaptureList(PDEVICE_OBJECT, PIRP, PSCATTER_GATHER_LIST list, PVOID context) {
    auto* frame = static_cast<LockedFrame*>(context);
    // The original pointer is kept because PutScatterGatherList needs it; the write loop indexes
    // the copied elements.
    frame->list = list;
    frame->elements.assign(list->Elements, list->Elements + list->NumberOfElements);
}

void BM_DeviceWriteFrameByLines(benchmark::State& state) {
    LockedFrame frame;
    std::vector<uint8_t> line(kLineBytes, 0x80);
    for (auto _ : state) {
        // Every iteration starts again at the first element, so the same frame memory is rewritten
        // each time.
        size_t element = 0;
        ULONG used = 0;  // bytes of the current element already written
        for (ULONG y = 0; y < kLines; ++y) {
            line[0] = static_cast<uint8_t>(y);
            ULONG done = 0;
            while (done < kLineBytes) {
                const SCATTER_GATHER_ELEMENT& e = frame.elements[element];
                const ULONG take = std::min(kLineBytes - done, e.Length - used);
                plat::dma::DeviceWrite(static_cast<uint64_t>(e.Address.QuadPart) + used,
                                       line.data() + done, take);
                done += take;
                used += take;
                // The index moves on only when an element is full, so a following line continues
                // in the middle of it. After the last line no further element is read.
                if (used == e.Length) {
                    ++element;
                    used = 0;
                }
            }
        }
        benchmark::DoNotOptimize(frame.buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
    state.counters["elements"] = static_cast<double>(frame.elements.size());
    state.counters["faults"] = static_cast<double>(plat::dma::FaultCount());
}
BENCHMARK(BM_DeviceWriteFrameByLines)->Unit(benchmark::kMillisecond);

// The same lines copied straight into host memory: the bound a device write could reach.
void BM_MemcpyFrameByLines(benchmark::State& state) {
    std::vector<uint8_t> frame(kFrameBytes);
    std::vector<uint8_t> line(kLineBytes, 0x80);
    for (auto _ : state) {
        for (ULONG y = 0; y < kLines; ++y) {
            line[0] = static_cast<uint8_t>(y);
            // The destination is one contiguous buffer, so a line is never split here.
            std::memcpy(frame.data() + size_t{y} * kLineBytes, line.data(), kLineBytes);
        }
        benchmark::DoNotOptimize(frame.data());
        // Makes the compiler treat the copied bytes as read, so the copies can't be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_MemcpyFrameByLines)->Unit(benchmark::kMillisecond);

}  // namespace
