// The horizontal alignment's move, and which custom timings apply to a measured signal.
#include <gtest/gtest.h>

#include "driver/input/analog/custom_timing_check.h"
#include "driver/input/analog/horizontal_alignment.h"

namespace qn::test {
namespace {

struct ShiftCase {
    LONG left, right, x, width;
    bool aligned;
    LONG shift;
};

TEST(AlignmentShiftTest, MovesTowardsBothEdgesClampedTo64) {
    const ShiftCase cases[] = {
        {236, 2155, 236, 1920, true, 0},    // in place
        {256, 2175, 236, 1920, true, 20},   // the picture starts 20 later
        {216, 2135, 236, 1920, true, -20},  // 20 earlier
        {400, 2319, 236, 1920, true, 64},   // far right: clamped
        {100, 2019, 236, 1920, true, -64},  // far left: clamped
        {246, 2135, 236, 1920, true, 0},    // narrower than the window: the edges disagree
        {236, 2157, 236, 1920, true, 0},    // one pixel wider: still the picture
        {236, 2158, 236, 1920, false, 0},   // too wide for the picture: nothing to align to
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.left);
        LONG shift = 99;
        EXPECT_EQ(AlignmentShift(c.left, c.right, c.x, c.width, &shift), c.aligned);
        if (c.aligned) {
            EXPECT_EQ(shift, c.shift);
        }
    }
}

// A 1280x1024 at 60 Hz signal and a custom timing made for it.
constexpr SyncMeasurement kSignal{kSyncSeparate, 1, 1, 0, 166800, 3, 1066};
CustomTiming Custom() {
    return CustomTiming{kSignal, 5, 4, 350, 40, 1280, 1024, 1688, 0};
}

TEST(CustomTimingFitsTest, UsableRecordsOfTheMeasuredSignalOnly) {
    struct Case {
        const char* name;
        void (*change)(CustomTiming&, SyncMeasurement&);
        bool fits;
    };
    const Case cases[] = {
        {"as made", [](CustomTiming&, SyncMeasurement&) {}, true},
        {"one line more", [](CustomTiming&, SyncMeasurement& m) { ++m.totalLines; }, true},
        {"two lines more", [](CustomTiming&, SyncMeasurement& m) { m.totalLines += 2; }, false},
        {"V sync two longer", [](CustomTiming&, SyncMeasurement& m) { m.vSyncWidth += 2; }, false},
        {"duration at the tolerance",
         [](CustomTiming&, SyncMeasurement& m) { m.frameDuration += 100; }, true},
        {"duration beyond it", [](CustomTiming&, SyncMeasurement& m) { m.frameDuration += 101; },
         false},
        {"composite sync", [](CustomTiming&, SyncMeasurement& m) { m.syncType = kSyncComposite; },
         false},
        {"interlaced", [](CustomTiming&, SyncMeasurement& m) { m.interlaced = 1; }, false},
        {"zero duration", [](CustomTiming& c, SyncMeasurement&) { c.signal.frameDuration = 0; },
         false},
        {"zero width", [](CustomTiming& c, SyncMeasurement&) { c.width = 0; }, false},
        {"line of 4096", [](CustomTiming& c, SyncMeasurement&) { c.totalWidth = 4096; }, false},
        {"picture beyond the line", [](CustomTiming& c, SyncMeasurement&) { c.xOffset = 409; },
         false},
        {"picture beyond the lines", [](CustomTiming& c, SyncMeasurement&) { c.yOffset = 43; },
         false},
        // 2488 x 1066 lines at 60 Hz is 159 MHz; 2600 would be 166.2 MHz.
        {"just below 166 MHz", [](CustomTiming& c, SyncMeasurement&) { c.totalWidth = 2595; },
         true},
        {"above 166 MHz", [](CustomTiming& c, SyncMeasurement&) { c.totalWidth = 2600; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CustomTiming custom = Custom();
        SyncMeasurement measured = kSignal;
        c.change(custom, measured);
        EXPECT_EQ(CustomTimingFits(custom, measured, 100), c.fits);
    }
}

TEST(CustomTimingFitsTest, TheRecordDescribesTheSampledLine) {
    const TimingRecord t = CustomTimingRecord(Custom());
    EXPECT_EQ(t.type, kTimingNone);
    EXPECT_EQ(t.hActive, 1280);
    EXPECT_EQ(HTotal(t), 1688u);
    EXPECT_EQ(t.vActive, 1024);
    EXPECT_EQ(VTotal(t), 1066u);
    EXPECT_EQ(t.pixelClock, 1688ull * 1066 * 10000000 / 166800);
}

}  // namespace
}  // namespace qn::test
