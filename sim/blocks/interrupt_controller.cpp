/*
 * Turns the level of each source into one-time announcements to the host. Source changes and most
 * register writes end in Update, which compares the visible bits with those already announced and
 * calls deliver_ for new ones. An announced bit stays quiet until it leaves the visible set or the
 * global enable goes from off to on. Delivered bits are then followed by a single timer, which
 * reports those that stay visible too long.
 */
#include "sim/blocks/interrupt_controller.h"

#include <string>

#include "platform/kernel/host/faults.h"
#include "sim/core/fault_points.h"

namespace qn::sim {

InterruptController::InterruptController(const Wiring& wiring, std::function<void()> deliver)
    : RegisterBlock("interrupt controller", 0x40, wiring), deliver_(std::move(deliver)) {}

uint32_t InterruptController::Read(uint32_t offset) {
    switch (offset) {
        case kStatus:
            return Visible();
        case kEnable:
            return (enabled_ ? kEnableOn : 0) | (deadFlag_ ? kEnableLineDead : 0);
        case kMask:
            return mask_;
        default:
            return 0;
    }
}

void InterruptController::Write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kEnable: {
            const bool was = enabled_;
            enabled_ = (value & kEnableOn) != 0;
            // Switching the interrupt on announces whatever is pending at that moment.
            if (!was && enabled_)
                signalled_ = 0;
            // Writing 1 to the dead-line bit keeps the flag as it is, and writing 0 clears it. It
            // cannot be set from here.
            if ((value & kEnableLineDead) == 0)
                deadFlag_ = false;
            break;
        }
        case kMask:
            mask_ = value & kAllSources;
            break;
        case kSourceEnable:
            mask_ |= value & kAllSources;
            break;
        case kSourceHoldOff:
            mask_ &= ~value;
            break;
        case kStatus:
            wiring().Violation(
                "write to the interrupt status (acknowledge belongs to the source block)",
                kBase + offset, value);
            return;
        default:
            return;
    }
    Update();
}

void InterruptController::SetSource(unsigned bit, bool level) {
    // Keeps the shift below and the announcedAt_ index in range.
    if (bit >= kSourceCount)
        return;
    const uint32_t b = 1u << bit;
    levels_ = level ? levels_ | b : levels_ & ~b;
    Update();
}

void InterruptController::Update() {
    const uint32_t visible = Visible();
    // Bits that went away are acknowledged (or held off); they may announce themselves again.
    signalled_ &= visible;
    // A bit that goes away also leaves the acknowledge check, so its next announcement gets a full
    // timeout and can be reported again.
    watched_ &= visible;
    reported_ &= visible;
    if (!enabled_)
        return;
    // With visible bits 0x60 and 0x20 already announced, just 0x40 is fresh.
    const uint32_t fresh = visible & ~signalled_;
    if (fresh == 0)
        return;
    // Marked before delivery, so a register access made from within deliver_ does not announce the
    // same bits again. Bits lost or swallowed below count as announced too.
    signalled_ |= fresh;

    const uint32_t at = kBase + kStatus;
    if (lineDead_) {
        deadFlag_ = true;
        wiring().Record(TraceKind::Interrupt, at, fresh, false, "not delivered: the line is dead");
        return;
    }
    if (plat::faults::ShouldFail(faults::kInterruptLost)) {
        wiring().Record(TraceKind::Interrupt, at, fresh, false, "lost (injected)");
        return;
    }
    wiring().Record(TraceKind::Interrupt, at, fresh, true, "delivered");
    ++delivered_;
    deliver_();

    if (ackTimeout_ <= 0)
        return;
    const int64_t now = Timeline::Now();
    for (unsigned bit = 0; bit < kSourceCount; ++bit) {
        if ((fresh >> bit) & 1)
            announcedAt_[bit] = now;
    }
    watched_ |= fresh;
    // One timer serves all sources; a running one is left alone because CheckAcknowledged re-arms
    // itself for later bits.
    if (check_ == 0) {
        check_ = wiring().timeline->After(ackTimeout_, [this] { CheckAcknowledged(); });
    }
}

// Reports overdue bits once and re-arms for the earliest remaining deadline. With a timeout of
// 1,000,000, source 5 announced at 0 and source 6 at 400,000, the first check at 1,000,000 reports
// source 5 and the next runs at 1,400,000.
void InterruptController::CheckAcknowledged() {
    check_ = 0;
    const uint32_t stuck = watched_ & Visible() & ~reported_;
    const int64_t now = Timeline::Now();
    int64_t next = 0;
    for (unsigned bit = 0; bit < kSourceCount; ++bit) {
        if (((stuck >> bit) & 1) == 0)
            continue;
        if (now - announcedAt_[bit] >= ackTimeout_) {
            if (enabled_) {
                wiring().Violation("interrupt source " + std::to_string(bit) +
                                       " was delivered and never acknowledged",
                                   kBase + kStatus, 1u << bit);
            }
            // Set even while the global enable is off and nothing was recorded; the bit is then
            // skipped until it leaves the visible set.
            reported_ |= 1u << bit;
        } else {
            const int64_t due = announcedAt_[bit] + ackTimeout_;
            if (next == 0 || due < next)
                next = due;
        }
    }
    if (next != 0)
        check_ = wiring().timeline->At(next, [this] { CheckAcknowledged(); });
}

}  // namespace qn::sim
