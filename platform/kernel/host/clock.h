// The platform clock as tests, tools and the board model see it.
//
// Two clocks share one interface. The real clock follows the machine's steady clock. The virtual
// clock moves only when every platform thread is blocked (in a wait, a sleep or a timer), and
// then jumps to the earliest deadline; tests run on it and are deterministic in time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plat::clock {

// 100 ns units.
inline constexpr int64_t kMicrosecond = 10;
inline constexpr int64_t kMillisecond = 10000;
inline constexpr int64_t kSecond = 10000000;

// Chooses the clock; only allowed before any platform thread other than the caller exists.
// The virtual clock is the default.
void UseVirtualClock();
void UseRealClock();
bool IsVirtual();

// Interrupt time: 100 ns units since the platform started.
int64_t Now();
// Blocks the calling thread (a platform thread from now on) for a duration or until a time.
void SleepFor(int64_t duration);
void SleepUntil(int64_t time);

// Hardware events: `action` runs on the platform's hardware thread once the clock reaches `time`
// (at once when it already has). Events due at the same time run in the order they were
// scheduled. Returns an id for Cancel (never 0).
using EventId = uint64_t;
EventId ScheduleAt(int64_t time, std::function<void()> action);
// True when the event was still pending and will not run.
bool Cancel(EventId id);

// Marks the calling thread as a platform thread under the given name (it is registered anyway
// on its first call into the platform; naming it helps deadlock reports).
void RegisterThread(const char* name);

// Counts the calling thread as blocked while the object lives, for a wait outside the platform
// (a socket, a condition of the host's own) that another platform thread ends: on the virtual
// clock time moves meanwhile as it would during a platform wait. Such a wait is never reported
// as a deadlock, since the platform cannot see what ends it.
class OutsideWait {
  public:
    OutsideWait();
    ~OutsideWait();
    OutsideWait(const OutsideWait&) = delete;
    OutsideWait& operator=(const OutsideWait&) = delete;
};

// Keeps the virtual clock where it is until the matching ReleaseTime, as a running thread would:
// for a hand-over between threads through something the platform cannot see (a message on a
// socket), so that time does not move while the message is on its way.
void HoldTime();
void ReleaseTime();

// When every platform thread is blocked on the virtual clock with nothing that could ever wake
// one, the platform prints the threads and stops the process (a deadlock in the test).

}  // namespace plat::clock
