// From a measured sync to the capture geometry: the timing found for it and the picture the
// front end samples of it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/input/analog/analog_geometry.h"
#include "driver/input/analog/find_timings.h"
#include "driver/input/analog/sampled_timing.h"
#include "driver/input/timing/timing_generators.h"
#include "driver/input/timing/timing_table.h"

namespace qn::test {
namespace {

// What the front end measures of a source sending `t`.
SyncMeasurement Measure(const TimingRecord& t, UCHAR syncType) {
    SyncMeasurement m{};
    m.syncType = syncType;
    m.hPolarity = t.hPolarity;
    m.vPolarity = t.vPolarity;
    m.interlaced = t.interlaced;
    m.frameDuration =
        static_cast<ULONG>(std::llround(double(HTotal(t)) * LinesPerFrame(t) * 1e7 / t.pixelClock));
    m.vSyncWidth = t.vSyncWidth;
    m.totalLines = static_cast<USHORT>(LinesPerFrame(t));
    return m;
}

TimingRecord BuiltIn(LONG type, USHORT width, USHORT height, ULONG clock) {
    for (const TimingRecord& t : kBuiltInTimings) {
        if (t.type == type && t.hActive == width && t.vActive == height && t.pixelClock == clock)
            return t;
    }
    ADD_FAILURE() << "no built-in " << width << "x" << height << " at " << clock;
    return TimingRecord{};
}

TimingRecord Gtf(LONG w, LONG h, double refresh) {
    TimingRecord t{};
    EXPECT_EQ(GenerateGtf(w, h, refresh, false, false, t), STATUS_SUCCESS);
    return t;
}

TimingRecord Cvt(LONG w, LONG h, double refresh, bool reduced) {
    TimingRecord t{};
    EXPECT_EQ(GenerateCvt(w, h, refresh, false, reduced, false, t), STATUS_SUCCESS);
    return t;
}

struct GeometryCase {
    const char* name;
    TimingRecord source;  // what the source sends
    UCHAR sync;
    std::vector<CustomResolution> custom;
    LONG type;  // of the timing applied
    // Expected geometry.
    USHORT x, y, width, height, total, aspectX, aspectY;
    UCHAR triLevel, alignment;
};

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTest, MeasurementGivesTheTimingAndTheSampledPicture) {
    const GeometryCase& c = GetParam();
    const SyncMeasurement m = Measure(c.source, c.sync);
    TimingCandidateList list;
    ASSERT_EQ(FindTimings(m, c.custom.data(), static_cast<ULONG>(c.custom.size()), list),
              STATUS_SUCCESS);
    ASSERT_GE(list.Count(), 1u);
    const TimingRecord& applied = *list.At(0);
    EXPECT_EQ(applied.type, c.type);
    const AnalogGeometry g = DeriveAnalogGeometry(
        applied, {c.sync == kSyncEmbedded, false, SyncLevelClass::kUnknown, -1});
    EXPECT_EQ(g.xOffset, c.x);
    EXPECT_EQ(g.yOffset, c.y);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    EXPECT_EQ(g.totalWidth, c.total);
    EXPECT_EQ(g.aspectX, c.aspectX);
    EXPECT_EQ(g.aspectY, c.aspectY);
    EXPECT_EQ(g.triLevel, c.triLevel);
    EXPECT_EQ(g.hAlignment, c.alignment);
    // The totals cover the picture the capture is told about.
    EXPECT_GE(g.totalWidth, g.xOffset + g.width);
    EXPECT_GE(m.totalLines, g.yOffset + g.height);
}

// Sizes only the generators make; GTF gives every width of one height the same lines, so the
// GTF size is the only one of its height in the list.
const TimingRecord kGtf1088 = Gtf(1088, 612, 60.0);
const TimingRecord kCvt1366 = Cvt(1366, 768, 60.0, false);
const TimingRecord kRb2560 = Cvt(2560, 1440, 60.0, true);
const TimingRecord kGtfCustom = Gtf(1000, 700, 60.0);

INSTANTIATE_TEST_SUITE_P(
    Sources, GeometryTest,
    ::testing::Values(
        // 162 MHz: sampled as it is.
        GeometryCase{"Dmt1600x1200",
                     BuiltIn(kTimingDmt, 1600, 1200, 162000000),
                     kSyncSeparate,
                     {},
                     kTimingDmt,
                     496,
                     49,
                     1600,
                     1200,
                     2160,
                     4,
                     3,
                     0,
                     0},
        // 193.25 MHz: 2592 pixels a line become 2592 x 164.5 / 193.25 = 2206.
        GeometryCase{"Dmt1920x1200",
                     BuiltIn(kTimingDmt, 1920, 1200, 193250000),
                     kSyncSeparate,
                     {},
                     kTimingDmt,
                     456,
                     42,
                     1634,
                     1200,
                     2206,
                     8,
                     5,
                     0,
                     0},
        GeometryCase{"Dmt1280x1024",
                     BuiltIn(kTimingDmt, 1280, 1024, 108000000),
                     kSyncSeparate,
                     {},
                     kTimingDmt,
                     360,
                     41,
                     1280,
                     1024,
                     1688,
                     5,
                     4,
                     0,
                     0},
        GeometryCase{"GtfOnly",
                     kGtf1088,
                     kSyncSeparate,
                     {},
                     kTimingGtf,
                     USHORT(kGtf1088.hSyncWidth + kGtf1088.hBackPorch),
                     USHORT(kGtf1088.vSyncWidth + kGtf1088.vBackPorch),
                     1088,
                     612,
                     USHORT(HTotal(kGtf1088)),
                     16,
                     9,
                     0,
                     0},
        // H active 1360: CVT rounds the width down to a multiple of 8.
        GeometryCase{"CvtOnly",
                     kCvt1366,
                     kSyncSeparate,
                     {},
                     kTimingCvt,
                     USHORT(kCvt1366.hSyncWidth + kCvt1366.hBackPorch),
                     USHORT(kCvt1366.vSyncWidth + kCvt1366.vBackPorch),
                     1360,
                     768,
                     USHORT(HTotal(kCvt1366)),
                     85,
                     48,
                     0,
                     0},
        // About 241.3 MHz reduced blanking (generated again for the measured 59.99 Hz),
        // scaled: 2720 pixels a line become 1854, and 2560 of them 1744.
        GeometryCase{"CvtReducedBlankingScaled",
                     kRb2560,
                     kSyncSeparate,
                     {},
                     kTimingCvtReducedBlanking,
                     77,
                     38,
                     1744,
                     1440,
                     1854,
                     16,
                     9,
                     0,
                     0},
        GeometryCase{"CustomResolution",
                     kGtfCustom,
                     kSyncSeparate,
                     {{1000, 700}},
                     kTimingGtf,
                     USHORT(kGtfCustom.hSyncWidth + kGtfCustom.hBackPorch),
                     USHORT(kGtfCustom.vSyncWidth + kGtfCustom.vBackPorch),
                     1000,
                     700,
                     USHORT(HTotal(kGtfCustom)),
                     10,
                     7,
                     0,
                     0},
        // Component 1080i with tri-level sync: back porch + 2 x sync; the field's lines doubled.
        GeometryCase{"Component1080iTriLevel",
                     BuiltIn(kTimingCea, 1920, 540, 74250000),
                     kSyncEmbedded,
                     {},
                     kTimingCea,
                     148 + 2 * 44,
                     40,
                     1920,
                     1080,
                     2200,
                     16,
                     9,
                     1,
                     44},
        // 480i: a sync longer than the front porch is bi-level, and gets no alignment value.
        GeometryCase{"Component480iBiLevel",
                     BuiltIn(kTimingCea, 720, 240, 13500000),
                     kSyncEmbedded,
                     {},
                     kTimingCea,
                     57 + 62,
                     36,
                     720,
                     480,
                     858,
                     3,
                     2,
                     0,
                     0},
        // Nothing fits: the Failsafe timing, 4:3 from the lines.
        // 2000 lines at 30 Hz with 25 lines of V sync.
        GeometryCase{"Failsafe",
                     TimingRecord{kTimingDmt, 157980000, 0, kSyncAny, 1, 1, 2600, 10, 10, 13, 1965,
                                  5, 25, 5},
                     kSyncSeparate,
                     {},
                     kTimingFailsafe,
                     0,
                     25,
                     2633,
                     1975,
                     2633,
                     4,
                     3,
                     0,
                     0}),
    [](const auto& param) { return std::string(param.param.name); });

// The front end's limits: 164.5 MHz and 4095 pixels a line.
TEST(SampledTimingTest, LinesBeyondTheFrontEndsLimitsShrink) {
    const TimingRecord slow{kTimingDmt, 100000000, 0,   kSyncAny, 0, 0, 3800,
                            100,        100,       300, 1000,     1, 3, 20};
    const SampledLine long4300 = SampleTiming(slow);
    EXPECT_EQ(long4300.hTotal, 4095u);
    EXPECT_EQ(long4300.hActive % 2, 0u);
    EXPECT_EQ(long4300.hActive + long4300.hFrontPorch + long4300.hSyncWidth + long4300.hBackPorch,
              4095u);
    EXPECT_LE(long4300.pixelClock, 100000000u);

    const TimingRecord at162{kTimingDmt, 162000000, 0,   kSyncAny, 0, 0, 1600,
                             64,         192,       304, 1200,     1, 3, 46};
    const SampledLine same = SampleTiming(at162);
    EXPECT_EQ(same.hTotal, 2160u);
    EXPECT_EQ(same.pixelClock, 162000000u);
    EXPECT_EQ(same.hSyncWidth, 192u);
    EXPECT_EQ(SampleTiming(TimingRecord{}).hTotal, 0u);
}

}  // namespace
}  // namespace qn::test
