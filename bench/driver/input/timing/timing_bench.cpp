// The timing search runs on every poll whose sync measurement is new or unmatched: these measure
// a search that ends in pass 1 and one that runs all four passes before the Failsafe timing.
#include <benchmark/benchmark.h>

#include "driver/input/analog/find_timings.h"
#include "driver/input/timing/timing_generators.h"

namespace {

// 1080p60 with separate H+ V+ sync.
constexpr SyncMeasurement k1080p60{kSyncSeparate, 1, 1, 0, 166667, 5, 1125};
// 1000 lines at 37 Hz with a 25-line V sync: nothing fits.
constexpr SyncMeasurement kUnmatched{kSyncSeparate, 1, 1, 0, 270270, 25, 1000};
constexpr CustomResolution kCustom[] = {{1366, 768}, {1600, 900}, {2560, 1080}, {3440, 1440}};

void Search(benchmark::State& state, const SyncMeasurement& m, ULONG customCount) {
    TimingCandidateList list;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindTimings(m, kCustom, customCount, list));
        benchmark::DoNotOptimize(list.Count());
    }
}

void BM_FindTimingsMatched(benchmark::State& state) {
    Search(state, k1080p60, 0);
}
void BM_FindTimingsUnmatched(benchmark::State& state) {
    Search(state, kUnmatched, 0);
}
void BM_FindTimingsUnmatchedWithCustom(benchmark::State& state) {
    Search(state, kUnmatched, 4);
}

void BM_GenerateCvt(benchmark::State& state) {
    TimingRecord t;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GenerateCvt(1920, 1080, 59.99, false, false, false, t));
        benchmark::DoNotOptimize(t);
    }
}

void BM_GenerateGtf(benchmark::State& state) {
    TimingRecord t;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GenerateGtf(1920, 1080, 59.99, false, false, t));
        benchmark::DoNotOptimize(t);
    }
}

}  // namespace

BENCHMARK(BM_FindTimingsMatched);
BENCHMARK(BM_FindTimingsUnmatched);
BENCHMARK(BM_FindTimingsUnmatchedWithCustom);
BENCHMARK(BM_GenerateCvt);
BENCHMARK(BM_GenerateGtf);
