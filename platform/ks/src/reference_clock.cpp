/*
 * Keeps a stream time that advances with the performance counter while the clock runs and stands
 * still otherwise. SetState moves between the two by converting base_ and frozen_, and the time
 * queries read the result under the same lock.
 */
#include "platform/ks/src/reference_clock.h"

#include "platform/kernel/time.h"

namespace plat::ks::rt {
namespace {

LONGLONG PhysicalNow() {
    return KeQueryPerformanceCounter(nullptr).QuadPart;
}

}  // namespace

void ReferenceClock::SetState(KSSTATE state) {
    const LONGLONG now = PhysicalNow();
    std::lock_guard lock(lock_);
    if (state == state_)
        return;
    if (state == KSSTATE_STOP) {
        frozen_ = 0;
    } else if (state == KSSTATE_RUN) {
        // Resumes where the time stopped: frozen at 500 and run at counter 10500, the base is
        // 10000, so counter 10700 reads as 700.
        base_ = now - frozen_;
    } else if (state_ == KSSTATE_RUN) {
        frozen_ = now - base_;
    }
    state_ = state;
}

// Callers hold lock_, as the state and the two values must belong together.
LONGLONG ReferenceClock::StreamTimeAt(LONGLONG physical) {
    return state_ == KSSTATE_RUN ? physical - base_ : frozen_;
}

ULONG ReferenceClock::AddRef() {
    Ref();
    return 2;  // at least the caller's and one more; the exact count is not reported
}

ULONG ReferenceClock::Release() {
    Unref();
    return 1;
}

LONGLONG ReferenceClock::GetTime() {
    const LONGLONG now = PhysicalNow();
    std::lock_guard lock(lock_);
    return StreamTimeAt(now);
}

LONGLONG ReferenceClock::GetPhysicalTime() {
    return PhysicalNow();
}

LONGLONG ReferenceClock::GetCorrelatedTime(LONGLONG* SystemTime) {
    // One counter reading serves both results, so the pair describes the same instant.
    const LONGLONG now = PhysicalNow();
    if (SystemTime != nullptr)
        *SystemTime = now;
    std::lock_guard lock(lock_);
    return StreamTimeAt(now);
}

LONGLONG ReferenceClock::GetCorrelatedPhysicalTime(LONGLONG* SystemTime) {
    const LONGLONG now = PhysicalNow();
    if (SystemTime != nullptr)
        *SystemTime = now;
    return now;
}

NTSTATUS ReferenceClock::GetResolution(KSRESOLUTION* Resolution) {
    if (Resolution == nullptr)
        return STATUS_INVALID_PARAMETER;
    Resolution->Granularity = 1;
    Resolution->Error = 0;
    return STATUS_SUCCESS;
}

NTSTATUS ReferenceClock::GetState(PKSSTATE State) {
    if (State == nullptr)
        return STATUS_INVALID_PARAMETER;
    std::lock_guard lock(lock_);
    *State = state_;
    return STATUS_SUCCESS;
}

}  // namespace plat::ks::rt
