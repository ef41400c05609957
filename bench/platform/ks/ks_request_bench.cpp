// The client request path: every property request is copied, checked against the tables and
// dispatched. These measure a request that reaches the driver, one refused before any handler,
// the runtime's own list answers and a data intersection. The counter "pool/request" shows that
// the path itself allocates nothing from the pool.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/pool_stats.h"
#include "platform/ks/client/client.h"
#include "tests/platform/ks/test_minidriver.h"
#include "tests/platform/ks/test_system.h"

namespace {

using plat::ks::client::Caller;
using plat::ks::client::Client;
using plat::ks::client::Handle;

// Starts the test system and opens one filter for all the benchmarks. A failure aborts the
// process, as no benchmark could measure anything without the open filter.
struct Setup {
    qn::test::ks::TestSystem system;
    Client client{Caller::User};
    Handle filter = 0;

    Setup() {
        // The thread is made known to the clock before the system is started.
        plat::clock::RegisterThread("bench");
        if (system.Start() != STATUS_SUCCESS) {
            std::fprintf(stderr, "the test minidriver did not start\n");
            std::abort();
        }
        const auto interfaces = plat::ks::client::EnumerateInterfaces(KSCATEGORY_VIDEO);
        // The empty test must come first, as it guards the access to interfaces[0].
        if (interfaces.empty() || client.OpenFilter(interfaces[0].link, &filter) != STATUS_SUCCESS)
            std::abort();
    }
};

// Built on first use and deliberately never deleted, so the system isn't torn down among the other
// statics at exit.
Setup& S() {
    static auto* s = new Setup;
    return *s;
}

// Runs one kind of request in the timed loop. The callable is a template parameter, so calling it
// adds no type-erased wrapper to the figure.
template <typename Request>
void Measure(benchmark::State& state, Request request) {
    Setup& s = S();
    // Read after S(), so allocations made while the system starts up don't count towards the
    // requests.
    const uint64_t before = plat::pool::AllocationCount();
    // The returned status is only kept alive, not checked, which lets the refused request run
    // through the same loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(request(s));
    // The division by the iteration count is done here, so the counter carries no averaging flag.
    // 500 allocations over 1000 requests would show as 0.5.
    state.counters["pool/request"] =
        benchmark::Counter(static_cast<double>(plat::pool::AllocationCount() - before) /
                           static_cast<double>(state.iterations()));
}

void BM_GetReachingTheDriver(benchmark::State& state) {
    Measure(state, [](Setup& s) {
        ULONG value = 0;
        return s.client.Get(s.filter, qn::test::ks::kTestPropertySet, qn::test::ks::kPropValue,
                            &value, sizeof(value), nullptr);
    });
}

void BM_RefusedUnknownSet(benchmark::State& state) {
    Measure(state, [](Setup& s) {
        ULONG value = 0;
        return s.client.Get(s.filter, GUID_NULL, 0, &value, sizeof(value), nullptr);
    });
}

void BM_PinDataRanges(benchmark::State& state) {
    // Allocated once outside the timed loop and lent to every request, so the caller's buffer
    // costs nothing per request.
    std::vector<uint8_t> data(4096);
    Measure(state, [&data](Setup& s) {
        const KSP_PIN p{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, 0, 0};
        ULONG returned = 0;
        return s.client.Property(s.filter, &p, sizeof(p), data.data(), data.size(), &returned);
    });
}

void BM_DataIntersection(benchmark::State& state) {
    const KS_DATARANGE_VIDEO wanted = qn::test::ks::MakeCallerRange(MEDIASUBTYPE_RGB32);
    // The range is flattened to raw bytes before timing starts, so only the intersection itself is
    // measured.
    const std::vector<std::vector<uint8_t>> ranges = {
        {reinterpret_cast<const uint8_t*>(&wanted),
         reinterpret_cast<const uint8_t*>(&wanted) + sizeof(wanted)}};
    std::vector<uint8_t> format;
    Measure(state, [&](Setup& s) { return s.client.Intersect(s.filter, 0, ranges, &format); });
}

BENCHMARK(BM_GetReachingTheDriver);
BENCHMARK(BM_RefusedUnknownSet);
BENCHMARK(BM_PinDataRanges);
BENCHMARK(BM_DataIntersection);

}  // namespace
