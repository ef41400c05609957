#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "driver/input/timing/cta861_formats.h"
#include "timing_golden.h"

namespace qn::test {
namespace {

// Formats that are only ever sent with each pixel twice: stored without the repetition.
const std::set<ULONG> kMandatoryRepetition = {6,  7,  8,  9,  21, 22, 23, 24,
                                              44, 45, 50, 51, 54, 55, 58, 59};

TEST(Cta861Formats, MatchTheReferenceForEveryVic) {
    for (ULONG vic = 1; vic <= kCta861LastVic; ++vic) {
        SCOPED_TRACE("VIC " + std::to_string(vic));
        const GoldenTiming& g = Golden("vic", std::to_string(vic));
        const Cta861Format* f = FindCta861Format(vic);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->width, g.hActive / (kMandatoryRepetition.count(vic) ? 2 : 1));
        EXPECT_EQ(f->height, g.vActive);
        EXPECT_EQ(f->interlaced != 0, g.interlaced);
        EXPECT_EQ(std::to_string(f->aspect.x) + ":" + std::to_string(f->aspect.y), g.aspect);
        const double period = double(g.HTotal()) * g.FrameLines() * 1e7 / double(g.pixelClock);
        EXPECT_EQ(f->framePeriod, std::lround(period));
    }
}

TEST(Cta861Formats, KnowNoVicOutsideTheTable) {
    for (ULONG vic : {ULONG{0}, kCta861LastVic + 1, ULONG{127}, ULONG{0xFFFFFFFF}}) {
        EXPECT_EQ(FindCta861Format(vic), nullptr) << vic;
    }
}

}  // namespace
}  // namespace qn::test
