// Timed hardware behaviour of one board. An action runs under the board's lock once the platform
// clock reaches its time: on the platform's hardware thread, or earlier in the same instant when
// an access to the board catches up first (every register and configuration access does), so
// what the hardware shows is a function of the clock alone and never of which thread woke first.
// Closing the timeline cancels what is pending and waits for an action that is running, so no
// action outlives the board.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/kernel/host/clock.h"

namespace qn::sim {

class Timeline {
  public:
    using EventId = uint64_t;

    // `boardLock` is taken around every action run from the hardware thread.
    explicit Timeline(std::mutex& boardLock);
    ~Timeline() { Close(); }
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    static int64_t Now() { return plat::clock::Now(); }

    // Runs `action` at `time` (at the next catch-up when it has passed). Returns an id (never 0).
    EventId At(int64_t time, std::function<void()> action);
    EventId After(int64_t delay, std::function<void()> action) {
        return At(Now() + delay, std::move(action));
    }
    // Safe for an id that already ran or was cancelled; 0 is ignored.
    void Cancel(EventId id);
    // Runs every action that is due, in time order. The caller holds the board's lock.
    void CatchUp();
    // Cancels everything pending, refuses new events and waits for an action that is running.
    // The caller must not hold the board's lock.
    void Close();

  private:
    struct Event {
        std::function<void()> action;
        plat::clock::EventId platformId = 0;
    };
    using Key = std::pair<int64_t, EventId>;  // due time, then order of scheduling

    // What a platform event may still touch after the timeline is gone: it checks `closed`
    // before it touches the timeline, and Close waits until `running` is 0.
    struct Shared {
        std::mutex lock;
        std::condition_variable idle;
        bool closed = false;
        int running = 0;
    };

    static void FromHardwareThread(const std::shared_ptr<Shared>& shared, Timeline* timeline);

    std::mutex& boardLock_;
    std::shared_ptr<Shared> shared_;  // its lock also guards the members below
    std::map<Key, Event> pending_;
    std::unordered_map<EventId, int64_t> dueOf_;
    EventId nextId_ = 0;
};

}  // namespace qn::sim
