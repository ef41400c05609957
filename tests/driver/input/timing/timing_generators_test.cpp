#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "driver/input/timing/timing_generators.h"
#include "driver/input/timing/timing_table.h"
#include "timing_golden.h"

namespace qn::test {
namespace {

struct GeneratorRequest {
    LONG width = 0, height = 0;
    double fps = 0;  // as the reference takes it: fields per second when interlaced
    bool interlaced = false, margins = false;
};

GeneratorRequest ParseKey(const std::string& key) {
    GeneratorRequest r;
    char scan = 0;
    int margins = 0;
    EXPECT_EQ(
        std::sscanf(key.c_str(), "%dx%d,%lf,%c,%d", &r.width, &r.height, &r.fps, &scan, &margins),
        5)
        << key;
    r.interlaced = scan == 'i';
    r.margins = margins != 0;
    return r;
}

NTSTATUS Generate(const GoldenTiming& g, TimingRecord& out) {
    const GeneratorRequest r = ParseKey(g.key);
    const double refresh = r.interlaced ? r.fps / 2 : r.fps;  // the generators take frames
    if (g.kind == "gtf") {
        return GenerateGtf(r.width, r.height, refresh, r.interlaced, r.margins, out);
    }
    return GenerateCvt(r.width, r.height, refresh, r.interlaced, g.kind == "cvtrb", r.margins, out);
}

bool IsGenerated(const GoldenTiming& g) {
    return g.kind == "gtf" || g.kind == "cvt" || g.kind == "cvtrb";
}

// Sizes whose CVT aspect ratio is recognised here only once the width for the height is cut to
// whole 8-pixel cells (480 x 16 / 9 = 853.3 gives 848): 16:9, a 5-line V sync. The reference
// takes them for no standard aspect ratio (10 lines).
bool SixteenByNineInWholeCells(const GeneratorRequest& r) {
    return (r.height == 480 && r.width == 848) ||
           (r.height == 768 && (r.width == 1360 || r.width == 1366));
}

// The reference timing as this system generates it. Where the formulas here differ from the
// reference on purpose, the difference is checked and then taken over:
//  1. GTF pixel clocks: the reference gives them in whole kHz, here they are rounded to the Hz.
//  2. CVT active width: cut here to whole 8-pixel cells (1366 gives 1360); the reference keeps
//     the width asked for.
//  3. CVT V sync width: see SixteenByNineInWholeCells.
//  4. The shortest CVT vertical blanking: here V sync + back porch is at least V sync + 3 lines
//     with normal blanking, and the back porch at least 6 lines with reduced blanking; the
//     reference keeps a back porch of at least 7 lines in both. Where the reference is at that
//     floor the back porch here may be shorter, and a reduced-blanking clock, which follows the
//     line count, lower by those lines' share.
TimingRecord Expected(const GoldenTiming& g, const TimingRecord& got) {
    const GeneratorRequest r = ParseKey(g.key);
    if (g.kind == "gtf") {
        TimingRecord want = AsRecord(g, kTimingGtf);
        EXPECT_NEAR(double(got.pixelClock), double(want.pixelClock), 500.0);
        want.pixelClock = got.pixelClock;
        return want;
    }
    const bool reduced = g.kind == "cvtrb";
    TimingRecord want = AsRecord(g, reduced ? kTimingCvtReducedBlanking : kTimingCvt);
    want.hActive = static_cast<USHORT>(want.hActive / 8 * 8);
    if (SixteenByNineInWholeCells(r))
        want.vSyncWidth = 5;

    const int referenceSyncAndBack = g.vSync + g.vBack;
    const int syncAndBack = got.vSyncWidth + got.vBackPorch - g.vBorder;
    if (g.vBack == 7) {  // the reference's floor
        EXPECT_LE(syncAndBack, referenceSyncAndBack);
        EXPECT_GE(got.vBackPorch - g.vBorder, reduced ? 6 : 3);
        want.vBackPorch = got.vBackPorch;
        if (reduced) {
            const double fieldLines = g.FrameLines() / (r.interlaced ? 2.0 : 1.0);
            const double fewer = referenceSyncAndBack - syncAndBack;
            EXPECT_NEAR(double(got.pixelClock), g.pixelClock * (fieldLines - fewer) / fieldLines,
                        250000.0);
            want.pixelClock = got.pixelClock;
        }
    } else {
        want.vBackPorch = static_cast<USHORT>(referenceSyncAndBack + g.vBorder - want.vSyncWidth);
    }
    return want;
}

TEST(TimingGenerators, MatchTheReference) {
    int compared = 0;
    int refused = 0;
    for (const GoldenTiming& g : GoldenTimings()) {
        if (!IsGenerated(g))
            continue;
        SCOPED_TRACE(g.kind + " " + g.key);
        TimingRecord got;
        const NTSTATUS status = Generate(g, got);
        // A formula that gives a negative porch describes no timing: refused, not wrapped.
        if (g.HasNegativeValue()) {
            EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
            EXPECT_EQ(got.type, kTimingNone);
            ++refused;
            continue;
        }
        ASSERT_EQ(status, STATUS_SUCCESS);
        ++compared;
        EXPECT_EQ(Describe(got), Describe(Expected(g, got)));
    }
    EXPECT_GT(compared, 0);
    EXPECT_GT(refused, 0);
}

TEST(TimingGenerators, ReferenceCoversEveryBuiltInResolution) {
    for (const CustomResolution& r : kGeneratedResolutions) {
        const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
        for (const char* kind : {"gtf", "cvt", "cvtrb"}) {
            for (const char* rate : {"60,p,0", "50,i,0"}) {
                Golden(kind, size + "," + rate);  // fails the test when missing
            }
        }
    }
}

TEST(TimingGenerators, RefuseSizesAndRatesOutOfRange) {
    struct Case {
        LONG width, height;
        double refresh;
        bool interlaced;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case kCases[] = {
        {0, 480, 60, false},
        {-640, 480, 60, false},
        {640, 0, 60, false},
        {640, -480, 60, false},
        {16385, 480, 60, false},
        {640, 16385, 60, false},
        {640, 480, 0, false},
        {640, 480, -60, false},
        {640, 480, 0.5, false},
        {640, 480, 501, false},
        {640, 480, nan, false},
        {640, 480, inf, false},
        {std::numeric_limits<LONG>::min(), 480, 60, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.refresh));
        TimingRecord t;
        t.type = kTimingDmt;
        EXPECT_EQ(GenerateGtf(c.width, c.height, c.refresh, c.interlaced, false, t),
                  STATUS_INVALID_PARAMETER);
        EXPECT_EQ(t.type, kTimingNone);
        for (bool reduced : {false, true}) {
            t.type = kTimingDmt;
            EXPECT_EQ(GenerateCvt(c.width, c.height, c.refresh, c.interlaced, reduced, false, t),
                      STATUS_INVALID_PARAMETER);
            EXPECT_EQ(t.type, kTimingNone);
        }
    }
}

TEST(TimingGenerators, HandleTheEdgesOfTheirRange) {
    TimingRecord t;
    // Interlaced GTF fields of an odd height would hold half a line of picture.
    EXPECT_EQ(GenerateGtf(1920, 1081, 30, true, false, t), STATUS_INVALID_PARAMETER);
    // CVT takes whole lines per field, as the standard does.
    ASSERT_EQ(GenerateCvt(1920, 1081, 30, true, false, false, t), STATUS_SUCCESS);
    EXPECT_EQ(t.vActive, 540);
    // The largest sizes at the highest rate run past a 32-bit pixel clock.
    EXPECT_EQ(GenerateGtf(kMaxGeneratedSize, kMaxGeneratedSize, 500, false, false, t),
              STATUS_NOT_SUPPORTED);
    EXPECT_EQ(GenerateCvt(kMaxGeneratedSize, kMaxGeneratedSize, 500, false, true, false, t),
              STATUS_NOT_SUPPORTED);
    EXPECT_EQ(t.type, kTimingNone);
    // A CVT width below one cell leaves no active pixels, an interlaced height of 1 no line per
    // field.
    EXPECT_EQ(GenerateCvt(7, 480, 60, false, false, false, t), STATUS_NOT_SUPPORTED);
    for (bool reduced : {false, true}) {
        EXPECT_EQ(GenerateCvt(640, 1, 30, true, reduced, false, t), STATUS_NOT_SUPPORTED);
    }
    // The largest sizes at the lowest rate still fit the record.
    EXPECT_EQ(GenerateCvt(kMaxGeneratedSize, kMaxGeneratedSize, 1, false, false, false, t),
              STATUS_SUCCESS);
    EXPECT_EQ(t.hActive, kMaxGeneratedSize);
}

TEST(RefreshFromFrameDuration, KeepsWholeHundredthsOfAHertz) {
    struct Case {
        ULONG duration;
        double hz;
    };
    const Case kCases[] = {
        {166667, 59.99},    // 1080p60: 5999.99 hundredths
        {166833, 59.94},    // 59.94 Hz
        {200000, 50.0},     //
        {333333, 30.0},     // an interlaced 60-field frame
        {0, 0.0},           // no duration, no rate
        {1, 10000000.0},    // the shortest duration: beyond what any generator accepts
        {0xFFFFFFFF, 0.0},  // 7 minutes: less than a hundredth of a hertz
    };
    for (const Case& c : kCases) {
        EXPECT_NEAR(RefreshFromFrameDuration(c.duration), c.hz, 1e-9) << c.duration;
    }
}

TEST(MakeFailsafe, DescribesAFourByThreePictureWithoutPorches) {
    struct Case {
        const char* name;
        SyncMeasurement m;
        TimingRecord want;
    };
    const Case kCases[] = {
        // 1125 - 5 = 1120 lines, 1120 x 4 / 3 = 1493 pixels; 1125 x 59.99 Hz x 1493.
        {"progressive, separate sync",
         {kSyncSeparate, 1, 0, 0, 166667, 5, 1125},
         {kTimingFailsafe, 100760704, 0, kSyncSeparate, 1, 0, 1493, 0, 0, 0, 1120, 0, 5, 0}},
        // Fields of 1125 / 2 = 562 lines: 557 active, 557 x 8 / 3 = 1485 pixels; 1125 x 30 Hz x
        // 1485.
        {"interlaced: one field, as wide as 4:3 makes the frame",
         {kSyncSeparate, 0, 1, 1, 333333, 5, 1125},
         {kTimingFailsafe, 50118750, 1, kSyncSeparate, 0, 1, 1485, 0, 0, 0, 557, 0, 5, 0}},
        {"composite sync reports no polarity",
         {kSyncComposite, 1, 1, 0, 200000, 3, 625},
         {kTimingFailsafe, 25906250, 0, kSyncComposite, 0, 0, 829, 0, 0, 0, 622, 0, 3, 0}},
        // The V sync shortened to 624 lines.
        {"a V sync as long as the field keeps one active line",
         {kSyncEmbedded, 0, 0, 0, 200000, 700, 625},
         {kTimingFailsafe, 31250, 0, kSyncEmbedded, 0, 0, 1, 0, 0, 0, 1, 0, 624, 0}},
        {"no lines at all",
         {kSyncSeparate, 0, 0, 0, 200000, 3, 0},
         {kTimingFailsafe, 0, 0, kSyncSeparate, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        // 32767 x 8 / 3 pixels; 65535 lines x 10^7 Hz x 65535 pixels.
        {"widths and clocks beyond the record stop at its limits",
         {kSyncSeparate, 0, 0, 1, 1, 0, 0xFFFF},
         {kTimingFailsafe, 0xFFFFFFFF, 1, kSyncSeparate, 0, 0, 0xFFFF, 0, 0, 0, 32767, 0, 0, 0}},
        {"no duration, no clock",
         {kSyncSeparate, 0, 0, 0, 0, 5, 1125},
         {kTimingFailsafe, 0, 0, kSyncSeparate, 0, 0, 1493, 0, 0, 0, 1120, 0, 5, 0}},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Describe(MakeFailsafe(c.m)), Describe(c.want)) << c.name;
    }
}

}  // namespace
}  // namespace qn::test
