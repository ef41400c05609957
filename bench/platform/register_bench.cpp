// Register reads through a mapped register window, as the driver makes them thousands of times a
// second.
#include <benchmark/benchmark.h>

#include "platform/kernel/host/bus.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/memory.h"

namespace {

class CountingRegisters : public plat::bus::MmioHandler {
  public:
    uint32_t Read(uint64_t offset, unsigned) override {
        return static_cast<uint32_t>(offset) + ++reads_;
    }
    void Write(uint64_t, unsigned, uint32_t) override {}

  private:
    uint32_t reads_ = 0;
};

void BM_ReadRegisterUlong(benchmark::State& state) {
    constexpr uint64_t kBase = 0xFD000000;
    CountingRegisters device;
    plat::bus::AddMmioRange(kBase, 0x10000, &device);
    // A second device and window, so that the look-ups have something to pass over.
    CountingRegisters other;
    plat::bus::AddMmioRange(kBase + 0x10000, 0x1000, &other);
    PVOID otherWindow = MmMapIoSpace(MakeLargeInteger(kBase + 0x10000), 0x1000, MmNonCached);
    PVOID window = MmMapIoSpace(MakeLargeInteger(kBase), 0x10000, MmNonCached);
    auto* registers = static_cast<volatile ULONG*>(window);
    ULONG sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i)
            sum += READ_REGISTER_ULONG(registers + i);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 64);
    MmUnmapIoSpace(window, 0x10000);
    MmUnmapIoSpace(otherWindow, 0x1000);
    plat::bus::RemoveMmioRange(kBase + 0x10000);
    plat::bus::RemoveMmioRange(kBase);
}
BENCHMARK(BM_ReadRegisterUlong);

}  // namespace
