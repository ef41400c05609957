/*
 * Derives a 64-bit counter from platform time instead of ticking it, and uses one timeline event
 * for the compare. Loading the counter, setting the compare value or writing the control register
 * calls Arm, which fires at once or schedules Check. A fired compare stays pending, and blocks
 * further arming, until a control write acknowledges it.
 */
#include "sim/blocks/time_base.h"

#include <algorithm>
#include <limits>

namespace qn::sim {

TimeBase::TimeBase(const Wiring& wiring) : RegisterBlock("time base", 0x40, wiring) {
    epoch_ = Timeline::Now();
}

uint64_t TimeBase::Counter() const {
    // lastRead_ is a floor: a value already handed to the driver is never followed by a smaller
    // one unless the counter is loaded again.
    return std::max(offset_ + static_cast<uint64_t>(Timeline::Now() - epoch_), lastRead_);
}

void TimeBase::SetCounter(uint64_t value) {
    offset_ = value;
    epoch_ = Timeline::Now();
    // Without this reset the old floor would hide a load to a lower value.
    lastRead_ = 0;
    Arm();
}

uint32_t TimeBase::Read(uint32_t offset) {
    switch (offset) {
        case kControl:
            return enabled_ ? 1 : 0;
        case kCounterLow:
        case kCounterHigh: {
            // Every read moves the counter on, even while the clock stands still, but it never
            // runs ahead of the clock for longer than the clock stands still.
            const uint64_t now = std::max(Counter(), lastRead_ + 1);
            lastRead_ = now;
            return offset == kCounterLow ? static_cast<uint32_t>(now)
                                         : static_cast<uint32_t>(now >> 32);
        }
        case kCompareLow:
            return static_cast<uint32_t>(compare_);
        case kCompareHigh:
            return static_cast<uint32_t>(compare_ >> 32);
        default:
            return 0;
    }
}

void TimeBase::Write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kControl:
            enabled_ = (value & 1) != 0;
            // The old event is dropped before Arm, which would otherwise return early. If the
            // compare stays enabled and the counter is still past the compare value, the event
            // fires again at once.
            if (pending_) {
                pending_ = false;
                wiring().Signal(kInterruptBit, false);
            }
            Arm();
            return;
        case kCounterHigh:
            // Held until the low half is written, so the counter is never loaded with half a
            // value. The compare register works the same way.
            counterHighLatch_ = value;
            return;
        case kCounterLow:
            SetCounter(static_cast<uint64_t>(counterHighLatch_) << 32 | value);
            return;
        case kCompareHigh:
            compareHighLatch_ = value;
            return;
        case kCompareLow:
            compare_ = static_cast<uint64_t>(compareHighLatch_) << 32 | value;
            Arm();
            return;
        default:
            return;
    }
}

// Schedules the check for the moment the counter reaches the compare value.
void TimeBase::Arm() {
    // Removes the earlier schedule first, so at most one check is outstanding and none runs for an
    // outdated compare value.
    wiring().timeline->Cancel(event_);
    event_ = 0;
    if (!enabled_ || pending_)
        return;
    const uint64_t now = Counter();
    if (now >= compare_) {
        Check();
        return;
    }
    const uint64_t ahead = compare_ - now;
    // A distance this large may not fit the signed delay, so nothing is scheduled. The initial
    // all-ones compare value normally ends here.
    if (ahead > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 2))
        return;
    event_ = wiring().timeline->After(static_cast<int64_t>(ahead), [this] {
        event_ = 0;
        Check();
    });
}

void TimeBase::Check() {
    if (!enabled_ || pending_)
        return;
    if (Counter() < compare_) {
        Arm();
        return;
    }
    // Set before the signal, so a control write made during that call finds the event and can
    // acknowledge it.
    pending_ = true;
    wiring().Signal(kInterruptBit, true);
}

}  // namespace qn::sim
