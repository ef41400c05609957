/*
 * Plays the part of the driver around the input objects under test. Timer items are kept with
 * their due times on a clock that only Advance moves, and Advance hands expired items to the
 * target in order of time. Status bits collect per channel until TakeBits reads and clears them.
 * Closed codecs stay in the list, so tests can still inspect them. Objects must return their timer
 * items and codecs before the host is destroyed.
 */
#include "tests/driver/board/classes/fake_input_host.h"

#include <gtest/gtest.h>

#include "driver/core/support/timer_queue.h"

namespace qn::test {

FakeInputHost::~FakeInputHost() {
    EXPECT_TRUE(timers_.empty()) << timers_.size() << " timer items not freed";
    EXPECT_EQ(OpenCodecs(), 0u) << "line codecs left open";
    // Reached with entries only after the check above has failed; frees them so that the failing
    // test does not leak memory too.
    for (auto& [timer, due] : timers_)
        delete timer;
}

void FakeInputHost::Notify(ULONG channel, ULONG64 bits) {
    bits_[channel] |= bits;
}

ULONG64 FakeInputHost::TakeBits(ULONG channel) {
    const ULONG64 bits = bits_[channel];
    bits_[channel] = 0;
    return bits;
}

TimerEntry* FakeInputHost::AllocateTimer(PVOID owner) {
    // A limit of 2 grants two items and then returns null; a negative limit passes both checks and
    // is never used up.
    if (timersBeforeFailure == 0)
        return nullptr;
    if (timersBeforeFailure > 0)
        --timersBeforeFailure;
    auto* timer = new TimerEntry{};
    timer->HeapIndex = -1;
    timer->Owner = owner;
    timers_[timer] = -1;
    return timer;
}

void FakeInputHost::FreeTimer(TimerEntry* timer) {
    EXPECT_EQ(timers_.count(timer), 1u) << "freeing an item that was not allocated";
    timers_.erase(timer);
    delete timer;
}

void FakeInputHost::ArmTimer(TimerEntry* timer, ULONG milliseconds) {
    ASSERT_EQ(timers_.count(timer), 1u);
    timers_[timer] = now_ + milliseconds;
}

void FakeInputHost::CancelTimer(TimerEntry* timer) {
    ASSERT_EQ(timers_.count(timer), 1u);
    timers_[timer] = -1;
}

LONGLONG FakeInputHost::NextDue() const {
    LONGLONG next = -1;
    for (const auto& [timer, due] : timers_) {
        if (due >= 0 && (next < 0 || due < next))
            next = due;
    }
    return next < 0 ? -1 : next - now_;
}

int FakeInputHost::Advance(ULONG milliseconds, InputObject* target) {
    const LONGLONG end = now_ + milliseconds;
    int fired = 0;
    for (;;) {
        TimerEntry* earliest = nullptr;
        for (const auto& [timer, due] : timers_) {
            if (due >= 0 && due <= end && (earliest == nullptr || due < timers_[earliest]))
                earliest = timer;
        }
        if (earliest == nullptr)
            break;
        // The clock stands at the item's due time during the callback, so a re-arm counts from
        // there. With a 200 ms period, Advance(450) fires at 200 and at 400.
        now_ = timers_[earliest];
        // Disarmed before the callback, because clearing it afterwards would wipe out a re-arm
        // made inside it.
        timers_[earliest] = -1;
        ++fired;
        EXPECT_TRUE(target->OnInputTimer(earliest)) << "an expired item nobody claimed";
    }
    now_ = end;
    return fired;
}

LONG FakeInputHost::StoredAudioVolume(ULONG channel, ULONG index) {
    return channel < 8 && index < 8 ? volumes[channel][index] : 0;
}

void FakeInputHost::StoreEdid(ULONG, const UCHAR* bytes, ULONG length) {
    ++edidStores;
    storedEdid.assign(bytes, bytes + length);
}

void FakeInputHost::StoreHdcpEnable(ULONG, bool enable) {
    ++hdcpStores;
    storedHdcp = enable;
}

void FakeInputHost::StoreSamplingPhase(ULONG channel, ULONG phase) {
    phaseStores.emplace_back(channel, phase);
}

LineAudioCodec* FakeInputHost::OpenLineAudioCodec(const LineAudioWiring& wiring) {
    auto codec = std::make_unique<FakeLineCodec>();
    codec->wiring = wiring;
    codec->acknowledges = codecsAcknowledge;
    codecs_.push_back(std::move(codec));
    // The pointer stays valid as the vector grows, since the vector holds owning pointers and not
    // the codecs themselves.
    return codecs_.back().get();
}

void FakeInputHost::CloseLineAudioCodec(LineAudioCodec* codec) {
    for (auto& c : codecs_) {
        if (c.get() == codec) {
            EXPECT_TRUE(c->open) << "codec closed twice";
            c->open = false;
            return;
        }
    }
    ADD_FAILURE() << "closing a codec that was not opened";
}

size_t FakeInputHost::OpenCodecs() const {
    size_t open = 0;
    for (const auto& c : codecs_)
        open += c->open ? 1 : 0;
    return open;
}

}  // namespace qn::test
