// The sampling-phase search: which phases it measures and where it ends.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "driver/input/analog/phase_search.h"

namespace qn::test {
namespace {

// Runs a search to its end against a sharpness profile; returns the phases measured in order.
std::vector<ULONG> RunSearch(PhaseSearch& search, const std::function<ULONG(ULONG)>& sharpness) {
    std::vector<ULONG> visited;
    search.Start();
    for (int step = 0; step < 100; ++step) {
        visited.push_back(search.Phase());
        if (!search.OnSharpness(sharpness(search.Phase())))
            break;
    }
    return visited;
}

ULONG Peak(ULONG best, ULONG phase) {
    const ULONG d = phase > best ? phase - best : best - phase;
    const ULONG around = d > 32 ? 64 - d : d;
    return 1000 - 30 * around;
}

TEST(PhaseSearchTest, CoarseStepsThenBothNeighboursOfTheBestEndingOnTheSharpest) {
    for (ULONG best : {0u, 1u, 37u, 62u, 63u}) {
        SCOPED_TRACE(best);
        PhaseSearch search;
        const std::vector<ULONG> visited =
            RunSearch(search, [best](ULONG p) { return Peak(best, p); });
        ASSERT_EQ(visited.size(), 34u);
        for (ULONG i = 0; i < 32; ++i)
            EXPECT_EQ(visited[i], 2 * i);
        // The coarse best is the even phase nearest the peak (the lower one on a tie).
        const ULONG coarseBest = visited[32] == 63 ? 0 : visited[32] + 1;
        EXPECT_EQ(visited[33], (coarseBest + 1) % 64);
        EXPECT_TRUE(search.Done());
        EXPECT_EQ(search.Phase(), best);
        EXPECT_EQ(search.Best(), best);
    }
}

// The step above the coarse best is measured even when the step below it was sharper.
TEST(PhaseSearchTest, FineStepsStayBesideTheCoarseBest) {
    PhaseSearch search;
    const std::vector<ULONG> visited = RunSearch(search, [](ULONG p) {
        switch (p) {
            case 20:
                return 500u;
            case 19:
                return 600u;
            case 21:
                return 700u;
            default:
                return 100u;
        }
    });
    ASSERT_EQ(visited.size(), 34u);
    EXPECT_EQ(visited[32], 19u);
    EXPECT_EQ(visited[33], 21u);
    EXPECT_EQ(search.Phase(), 21u);
}

TEST(PhaseSearchTest, AResultWithoutASearchStopsNothingAndStopReturnsToIdle) {
    PhaseSearch search;
    EXPECT_FALSE(search.OnSharpness(5));
    EXPECT_EQ(search.State(), PhaseSearchState::kIdle);
    search.Start();
    EXPECT_TRUE(search.OnSharpness(5));
    EXPECT_EQ(search.State(), PhaseSearchState::kCoarse);
    search.Stop();
    EXPECT_FALSE(search.Running());
    EXPECT_FALSE(search.OnSharpness(5));
    EXPECT_FALSE(search.Done());
}

}  // namespace
}  // namespace qn::test
