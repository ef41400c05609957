/*
 * Derives the capture geometry from a timing's sampled line, clipping values to 16 bits instead of
 * letting them wrap.
 */
#include "driver/input/analog/analog_geometry.h"

#include <algorithm>

#include "driver/input/analog/sampled_timing.h"

namespace {

USHORT Clip(ULONG value) {
    return static_cast<USHORT>(std::min<ULONG>(value, 0xFFFF));
}

}  // namespace

// Euclid's method: 1920 and 1080 leave 840, 240, 120 and then 0, so 120 is returned.
ULONG GreatestCommonDivisor(ULONG a, ULONG b) {
    while (b != 0) {
        const ULONG r = a % b;
        a = b;
        b = r;
    }
    return a;
}

AnalogGeometry DeriveAnalogGeometry(const TimingRecord& timing, const AnalogGeometryInput& input) {
    AnalogGeometry g{};
    // A front porch at least as long as the sync suggests tri-level; a bi-level finding overrules
    // that only when the input was locked.
    const bool triLevel = input.embeddedSync && timing.hFrontPorch >= timing.hSyncWidth &&
                          !(input.locked && input.syncLevel == SyncLevelClass::kBiLevel);
    g.triLevel = triLevel ? 1 : 0;
    const SampledLine line = SampleTiming(timing);
    g.hSyncTerm = Clip(line.hSyncWidth);
    if (input.embeddedSync && line.hSyncWidth < line.hFrontPorch)
        g.hAlignment = static_cast<UCHAR>(std::min<ULONG>(line.hSyncWidth, 255));
    // The second half of a tri-level sync delays the picture by another sync width.
    const ULONG syncPart = triLevel ? 2 * line.hSyncWidth : line.hSyncWidth;
    g.xOffset = input.hOverride >= 0 ? Clip(static_cast<ULONG>(input.hOverride))
                                     : Clip(line.hBackPorch + syncPart);
    // The timing counts lines of one field: 540 active lines, interlaced, become a height of 1080.
    const ULONG fields = timing.interlaced ? 2 : 1;
    g.yOffset = Clip((ULONG{timing.vSyncWidth} + timing.vBackPorch) * fields);
    g.width = Clip(line.hActive);
    g.height = Clip(ULONG{timing.vActive} * fields);
    g.totalWidth = Clip(line.hTotal);
    if (timing.type == kTimingFailsafe) {
        g.aspectX = 4;
        g.aspectY = 3;
    } else {
        // The ratio uses the timing's own width, not the sampled one: 1920 x 1080 reduces to 16:9.
        const ULONG divisor = GreatestCommonDivisor(timing.hActive, g.height);
        if (divisor != 0) {
            g.aspectX = Clip(timing.hActive / divisor);
            g.aspectY = Clip(g.height / divisor);
        }
    }
    return g;
}
