// The dispatcher: blocked threads, signalling, and the clock that drives every wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/kernel/dispatcher.h"

namespace plat::detail {

inline constexpr int64_t kNoDeadline = INT64_MAX;

// One per thread that takes part in the platform (system threads, service threads of the
// platform, and host threads that call into it).
struct ThreadRecord {
    std::string name;
    std::condition_variable cv;
    bool blocked = false;  // inside a wait
    bool woken = false;    // the wait is over (result holds why)
    NTSTATUS result = STATUS_SUCCESS;
    int64_t deadline = kNoDeadline;  // interrupt time
    ThreadRecord* prev = nullptr;    // list of registered threads
    ThreadRecord* next = nullptr;
    void* kthread = nullptr;  // the KTHREAD of a system thread
    bool host = true;         // a thread of the host (test, tool), not one the platform started
    bool outside = false;     // waiting outside the platform (see plat::clock::OutsideWait)
};

// The record of the calling thread, registering it on first use.
ThreadRecord& CurrentThread();
// A record counted as running from now on, to be adopted by a thread about to start.
ThreadRecord* PrepareThread(const char* name);
void AdoptThread(ThreadRecord* record);
// Removes the calling thread from the platform (it counts as neither running nor blocked).
void ExitThread();

// Interrupt time in 100 ns units.
int64_t Now();
// Converts a wait time-out (relative negative, absolute positive, null for ever) to a deadline.
int64_t DeadlineFor(const LARGE_INTEGER* timeout);

// Waits without the IRQL checks of the public calls (used by the platform's own threads).
NTSTATUS WaitAnyInternal(ULONG count, DISPATCHER_HEADER* const* objects, KWAIT_BLOCK* blocks,
                         int64_t deadline);
// Signals an event without the IRQL check (used by the platform at any level).
void SetEventInternal(KEVENT* event);

// Boot-time system time (100 ns units since 1601) of the virtual clock.
inline constexpr int64_t kVirtualBootSystemTime = 134116992000000000;  // 2026-01-01 00:00 UTC

}  // namespace plat::detail

namespace plat::detail {
void SignalObject(DISPATCHER_HEADER* header);
void ResetObject(DISPATCHER_HEADER* header);
void InitializeHeader(DISPATCHER_HEADER* header, UCHAR type, LONG state);
}  // namespace plat::detail
