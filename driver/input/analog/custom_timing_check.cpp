/*
 * Decides whether a user's stored timing belongs to a measured signal, turns such a timing into a
 * record for display, and tells whether two measurements describe different signals. The functions
 * keep no state. Durations are in 100 ns units, hence the factor of 10000000 in both clock
 * formulas.
 */
#include "driver/input/analog/custom_timing_check.h"

#include <algorithm>

namespace {

ULONG Distance(ULONG a, ULONG b) {
    return a > b ? a - b : b - a;
}

}  // namespace

bool CustomTimingFits(const CustomTiming& custom, const SyncMeasurement& measured,
                      ULONG tolerance) {
    const SyncMeasurement& own = custom.signal;
    if (custom.totalWidth > 4095 || custom.width == 0 || custom.height == 0)
        return false;
    if (ULONG{custom.totalWidth} < ULONG{custom.xOffset} + custom.width ||
        ULONG{own.totalLines} < ULONG{custom.yOffset} + custom.height)
        return false;
    // A record without a duration describes no signal (and would divide by zero).
    if (own.frameDuration == 0)
        return false;
    // Samples per line times lines per second: 2200 x 1125 at a duration of 166667 gives 148499703
    // Hz, below the limit. The product needs 64 bits.
    const ULONGLONG clock =
        ULONGLONG{custom.totalWidth} * own.totalLines * 10000000ull / own.frameDuration;
    if (clock > kMaxCustomPixelClockHz)
        return false;
    return own.syncType == measured.syncType && own.interlaced == measured.interlaced &&
           Distance(own.vSyncWidth, measured.vSyncWidth) <= 1 &&
           Distance(own.totalLines, measured.totalLines) <= 1 &&
           Distance(own.frameDuration, measured.frameDuration) <= tolerance;
}

TimingRecord CustomTimingRecord(const CustomTiming& custom) {
    const SyncMeasurement& own = custom.signal;
    TimingRecord t{};
    t.type = kTimingNone;
    if (own.frameDuration != 0) {
        const ULONGLONG clock =
            ULONGLONG{custom.totalWidth} * own.totalLines * 10000000ull / own.frameDuration;
        // Nothing here requires that the record passed CustomTimingFits, so a tiny duration can
        // give a clock beyond 32 bits; it saturates instead of wrapping.
        t.pixelClock = static_cast<ULONG>(std::min<ULONGLONG>(clock, 0xFFFFFFFFull));
    }
    t.interlaced = own.interlaced != 0 ? 1 : 0;
    t.syncTypes = own.syncType;
    t.hPolarity = own.hPolarity;
    t.vPolarity = own.vPolarity;
    t.hActive = custom.width;
    t.hBackPorch = custom.xOffset;
    const ULONG right = ULONG{custom.xOffset} + custom.width;
    t.hFrontPorch = static_cast<USHORT>(custom.totalWidth > right ? custom.totalWidth - right : 0);
    // The custom record counts frame lines, the result field lines. Interlaced with 1125 lines,
    // height 1080 and offset 40: 540 active, 20 back porch, and 562 - 560 = 2 front porch.
    const ULONG fields = t.interlaced ? 2 : 1;
    t.vActive = static_cast<USHORT>(custom.height / fields);
    t.vBackPorch = static_cast<USHORT>(custom.yOffset / fields);
    const ULONG fieldLines = own.totalLines / fields;
    const ULONG used = ULONG{t.vActive} + t.vBackPorch;
    t.vFrontPorch = static_cast<USHORT>(fieldLines > used ? fieldLines - used : 0);
    return t;
}

bool SyncMeasurementDiffers(const SyncMeasurement& a, const SyncMeasurement& b, ULONG tolerance) {
    if (a.syncType == 0 && b.syncType == 0)
        return false;
    if (a.syncType != b.syncType || a.interlaced != b.interlaced)
        return true;
    // The sync types are equal by now, so testing one side is enough.
    if (a.syncType == kSyncSeparate && (a.hPolarity != b.hPolarity || a.vPolarity != b.vPolarity))
        return true;
    return a.vSyncWidth != b.vSyncWidth || a.totalLines != b.totalLines ||
           Distance(a.frameDuration, b.frameDuration) > tolerance;
}
