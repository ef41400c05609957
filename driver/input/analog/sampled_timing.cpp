/*
 * Shrinks a line that exceeds the sampling limits by one common ratio, sampled / total, so that
 * clock and porches keep their proportions and the sync absorbs the rounding.
 */
#include "driver/input/analog/sampled_timing.h"

#include <algorithm>

namespace {

// value x n / t, rounded to nearest.
ULONG Scale(ULONGLONG value, ULONG n, ULONG t) {
    return static_cast<ULONG>((value * n + t / 2) / t);
}

}  // namespace

SampledLine SampleTiming(const TimingRecord& timing) {
    const ULONG total = HTotal(timing);
    if (total == 0)
        return SampledLine{};
    ULONG sampled = total;
    // 2200 pixels at 297 MHz become 1218, and the clock 164.43 MHz; rounding down here keeps the
    // scaled clock within the limit.
    if (timing.pixelClock > kMaxSamplingClockHz)
        sampled = static_cast<ULONG>(ULONGLONG{total} * kMaxSamplingClockHz / timing.pixelClock);
    sampled = std::min(sampled, kMaxSampledLine);
    // Within both limits the values pass through untouched, so an odd active width stays odd.
    if (sampled == total) {
        return SampledLine{total,
                           timing.pixelClock,
                           timing.hActive,
                           timing.hFrontPorch,
                           timing.hSyncWidth,
                           timing.hBackPorch};
    }
    SampledLine line{};
    line.hTotal = sampled;
    line.pixelClock = Scale(timing.pixelClock, sampled, total);
    line.hFrontPorch = Scale(timing.hFrontPorch, sampled, total);
    line.hBackPorch = Scale(timing.hBackPorch, sampled, total);
    line.hActive = Scale(timing.hActive, sampled, total) & ~1u;
    // The sync takes what is left; rounding may leave nothing for it.
    const ULONG used = line.hActive + line.hFrontPorch + line.hBackPorch;
    // The sum is unsigned: without the test an excess would wrap to a huge width.
    line.hSyncWidth = sampled > used ? sampled - used : 0;
    return line;
}
