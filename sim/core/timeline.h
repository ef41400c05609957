// Timed hardware behaviour of one board: actions run on the platform's hardware thread when the
// platform clock reaches their time, under the board's lock. Destroying the timeline cancels what
// is pending and waits for an action that is running, so no action outlives the board.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "platform/kernel/host/clock.h"

namespace qn::sim {

class Timeline {
public:
    using EventId = plat::clock::EventId;

    // `boardLock` is taken around every action.
    explicit Timeline(std::mutex& boardLock);
    ~Timeline() { Close(); }
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    static int64_t Now() { return plat::clock::Now(); }

    // Runs `action` at `time` (at once when it has passed). Returns an id for Cancel.
    EventId At(int64_t time, std::function<void()> action);
    EventId After(int64_t delay, std::function<void()> action) {
        return At(Now() + delay, std::move(action));
    }
    // Safe for an id that already ran or was cancelled; 0 is ignored.
    void Cancel(EventId id);
    // Cancels everything pending, refuses new events and waits for a running action. The caller
    // must not hold the board's lock.
    void Close();

private:
    void Run(const std::shared_ptr<EventId>& cell, const std::function<void()>& action);

    std::mutex& boardLock_;
    std::mutex lock_;
    std::condition_variable idle_;
    std::set<EventId> pending_;
    bool closed_ = false;
    int running_ = 0;
};

}  // namespace qn::sim
