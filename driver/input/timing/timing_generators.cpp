// VESA GTF with its default parameters (C' 30 %, M' 300 %/kHz, 8-pixel cells, H sync 8 % of the
// line, V sync 3 lines, 1 line minimum front porch, 550 us minimum V sync + back porch) and VESA
// CVT with normal and reduced blanking. Arithmetic is in double precision: single precision moves
// pixel clocks by tens of hertz and can tip a rounding near a half. Sizes and rates are bounded
// before any of it runs, so every intermediate value stays small.
#include "driver/input/timing/timing_generators.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

int64_t Floor(double x) {
    const auto i = static_cast<int64_t>(x);
    return static_cast<double>(i) > x ? i - 1 : i;
}

int64_t RoundHalfUp(double x) {
    return Floor(x + 0.5);
}

// A timing laid out as the record has it, before it is checked to fit.
struct Layout {
    int64_t hActive, hFront, hSync, hBack;
    int64_t vActive, vFront, vSync, vBack;
    int64_t pixelClock;
};

bool FitsField(int64_t value, int64_t minimum) {
    return value >= minimum && value <= std::numeric_limits<USHORT>::max();
}

NTSTATUS Store(const Layout& l, TimingType type, bool interlaced, UCHAR hPolarity, UCHAR vPolarity,
               TimingRecord& timing) {
    const bool fits = FitsField(l.hActive, 1) && FitsField(l.hFront, 0) && FitsField(l.hSync, 0) &&
                      FitsField(l.hBack, 0) && FitsField(l.vActive, 1) && FitsField(l.vFront, 0) &&
                      FitsField(l.vSync, 0) && FitsField(l.vBack, 0) && l.pixelClock > 0 &&
                      l.pixelClock <= std::numeric_limits<ULONG>::max();
    if (!fits)
        return STATUS_NOT_SUPPORTED;
    timing.type = type;
    timing.pixelClock = static_cast<ULONG>(l.pixelClock);
    timing.interlaced = interlaced ? 1 : 0;
    timing.syncTypes = kSyncAny;
    timing.hPolarity = hPolarity;
    timing.vPolarity = vPolarity;
    timing.hActive = static_cast<USHORT>(l.hActive);
    timing.hFrontPorch = static_cast<USHORT>(l.hFront);
    timing.hSyncWidth = static_cast<USHORT>(l.hSync);
    timing.hBackPorch = static_cast<USHORT>(l.hBack);
    timing.vActive = static_cast<USHORT>(l.vActive);
    timing.vFrontPorch = static_cast<USHORT>(l.vFront);
    timing.vSyncWidth = static_cast<USHORT>(l.vSync);
    timing.vBackPorch = static_cast<USHORT>(l.vBack);
    return STATUS_SUCCESS;
}

bool ValidRequest(LONG width, LONG height, double refresh) {
    // Written so that a NaN rate fails too.
    return width >= 1 && width <= kMaxGeneratedSize && height >= 1 && height <= kMaxGeneratedSize &&
           refresh >= kMinGeneratedRefresh && refresh <= kMaxGeneratedRefresh;
}

// CVT's V sync width tells the aspect ratio: the first of 4:3, 16:9, 16:10, 5:4 and 15:9 whose
// width for this height, in whole 8-pixel cells, is the active width; 10 lines for any other.
int64_t CvtVSyncWidth(int64_t hActive, int64_t height) {
    struct Aspect {
        int64_t x, y, lines;
    };
    constexpr Aspect kAspects[] = {{4, 3, 4}, {16, 9, 5}, {16, 10, 6}, {5, 4, 7}, {15, 9, 7}};
    for (const Aspect& a : kAspects) {
        if (height * a.x / (a.y * 8) * 8 == hActive)
            return a.lines;
    }
    return 10;
}

}  // namespace

double RefreshFromFrameDuration(ULONG frameDuration) {
    if (frameDuration == 0)
        return 0.0;
    const uint64_t hundredths = 1'000'000'000ull / frameDuration;
    return static_cast<double>(hundredths / 100) + static_cast<double>(hundredths % 100) * 0.01;
}

NTSTATUS GenerateGtf(LONG width, LONG height, double refresh, bool interlaced, bool margins,
                     TimingRecord& timing) {
    timing = TimingRecord{};
    if (!ValidRequest(width, height, refresh) || (interlaced && height % 2 != 0)) {
        return STATUS_INVALID_PARAMETER;
    }
    const double fieldRate = interlaced ? 2 * refresh : refresh;
    const int64_t hActive = RoundHalfUp(width / 8.0) * 8;
    const int64_t lines = interlaced ? height / 2 : height;
    const double halfLine = interlaced ? 0.5 : 0.0;
    const int64_t vMargin = margins ? (lines * 18 + 500) / 1000 : 0;         // 1.8 %, rounded
    const int64_t hMargin = margins ? (hActive * 18 + 4000) / 8000 * 8 : 0;  // 1.8 %, in cells

    const double hPeriodEstimate =
        (1.0 / fieldRate - 0.000550) / (lines + 2 * vMargin + 1 + halfLine) * 1e6;
    const int64_t vSyncAndBack = RoundHalfUp(550.0 / hPeriodEstimate);
    const double fieldLines = vSyncAndBack + 2 * vMargin + lines + halfLine + 1;
    const double fieldRateEstimate = 1e6 / (hPeriodEstimate * fieldLines);
    const double hPeriod = hPeriodEstimate / (fieldRate / fieldRateEstimate);
    const double dutyCycle = 30.0 - 300.0 * hPeriod / 1000.0;

    const int64_t active = hActive + 2 * hMargin;
    const int64_t hBlank = RoundHalfUp(dutyCycle * active / (100.0 - dutyCycle) / 16.0) * 16;
    const int64_t hTotal = active + hBlank;
    const int64_t hSync = (hTotal + 50) / 100 * 8;  // 8 % in cells: hTotal x 0.08 / 8, rounded

    Layout l{};
    l.hActive = hActive;
    l.hFront = hMargin + hBlank / 2 - hSync;
    l.hSync = hSync;
    l.hBack = hMargin + hBlank / 2;
    l.vActive = lines;
    l.vFront = vMargin + 1;  // the odd field's extra half line is left out
    l.vSync = 3;
    l.vBack = vMargin + vSyncAndBack - 3;
    l.pixelClock = RoundHalfUp(hTotal / hPeriod * 1e6);
    return Store(l, kTimingGtf, interlaced, 0, 1, timing);
}

NTSTATUS GenerateCvt(LONG width, LONG height, double refresh, bool interlaced, bool reducedBlanking,
                     bool margins, TimingRecord& timing) {
    timing = TimingRecord{};
    if (!ValidRequest(width, height, refresh))
        return STATUS_INVALID_PARAMETER;
    const double fieldRate = interlaced ? 2 * refresh : refresh;
    const int64_t hActive = width / 8 * 8;
    const int64_t lines = interlaced ? height / 2 : height;
    if (hActive < 1 || lines < 1)
        return STATUS_NOT_SUPPORTED;  // less than a cell or a line
    const double halfLine = interlaced ? 0.5 : 0.0;
    const int64_t vSync = CvtVSyncWidth(hActive, height);
    const int64_t vMargin = margins ? lines * 18 / 1000 : 0;
    const int64_t hMargin = margins ? hActive * 18 / 8000 * 8 : 0;
    const int64_t active = hActive + 2 * hMargin;

    int64_t hBlank = 0;
    int64_t hSync = 0;
    int64_t vBlank = 0;  // front porch, sync and back porch, without margins or half line
    double clockMHz = 0;
    if (reducedBlanking) {
        const double hPeriodEstimate = (1e6 / fieldRate - 460.0) / (lines + 2 * vMargin);
        const int64_t minimumBlank = Floor(460.0 / hPeriodEstimate);
        // 3 lines of front porch, the sync, at least 6 lines of back porch.
        vBlank = std::max<int64_t>(vSync + 3 + 6, minimumBlank + 1);
        hBlank = 160;
        hSync = 32;
        const double fieldLines = vBlank + lines + 2 * vMargin + halfLine;
        clockMHz = fieldLines * fieldRate * (active + hBlank) / 1e6;
    } else {
        const double hPeriod =
            (1.0 / fieldRate - 0.000550) / (2 * vMargin + lines + 3 + halfLine) * 1e6;
        const int64_t vSyncAndBack = Floor(550.0 / hPeriod);
        const double dutyCycle = std::max(30.0 - hPeriod * 300.0 / 1000.0, 20.0);
        hBlank = Floor(dutyCycle * active / (100.0 - dutyCycle) / 16.0) * 16;
        hSync = (active + hBlank) / 100 * 8;  // 8 % of the line in whole cells
        // 3 lines of front porch; sync and back porch at least 550 us and at least the sync
        // plus 3 lines.
        vBlank = std::max<int64_t>(vSync + 3, vSyncAndBack + 1) + 3;
        clockMHz = (active + hBlank) / hPeriod;
    }
    const int64_t quarterMHz = Floor(clockMHz * 4.0);

    Layout l{};
    l.hActive = hActive;
    l.hFront = hMargin + hBlank - hBlank / 2 - hSync;
    l.hSync = hSync;
    l.hBack = hMargin + hBlank / 2;
    l.vActive = lines;
    l.vFront = vMargin + 3;
    l.vSync = vSync;
    l.vBack = vMargin + vBlank - 3 - vSync;  // the even field's extra half line is left out
    l.pixelClock = quarterMHz * 250'000;
    if (reducedBlanking)
        return Store(l, kTimingCvtReducedBlanking, interlaced, 1, 0, timing);
    return Store(l, kTimingCvt, interlaced, 0, 1, timing);
}

TimingRecord MakeFailsafe(const SyncMeasurement& m) {
    TimingRecord t{};
    t.type = kTimingFailsafe;
    t.interlaced = m.interlaced ? 1 : 0;
    t.syncTypes = m.syncType;
    if (m.syncType == kSyncSeparate) {
        t.hPolarity = m.hPolarity ? 1 : 0;
        t.vPolarity = m.vPolarity ? 1 : 0;
    }
    const ULONG fieldLines = t.interlaced ? m.totalLines / 2u : m.totalLines;
    ULONG vSync = m.vSyncWidth;
    if (vSync >= fieldLines)
        vSync = fieldLines > 0 ? fieldLines - 1 : 0;
    const ULONG vActive = std::max<ULONG>(fieldLines - vSync, 1);
    const ULONG hActive = std::min<ULONG>(t.interlaced ? vActive * 8 / 3 : vActive * 4 / 3, 0xFFFF);
    t.vActive = static_cast<USHORT>(vActive);
    t.vSyncWidth = static_cast<USHORT>(vSync);
    t.hActive = static_cast<USHORT>(hActive);
    const double clock = m.totalLines * RefreshFromFrameDuration(m.frameDuration) * hActive;
    t.pixelClock = clock >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<ULONG>(RoundHalfUp(clock));
    return t;
}
