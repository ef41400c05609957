#include "sim/core/timeline.h"

#include <memory>

namespace qn::sim {

Timeline::Timeline(std::mutex& boardLock) : boardLock_(boardLock) {}

void Timeline::Close() {
    std::unique_lock lk(lock_);
    closed_ = true;
    for (EventId id : pending_) plat::clock::Cancel(id);
    pending_.clear();
    idle_.wait(lk, [this] { return running_ == 0; });
}

Timeline::EventId Timeline::At(int64_t time, std::function<void()> action) {
    std::lock_guard lk(lock_);
    if (closed_) return 0;
    // The id is known only once scheduled; the action looks itself up through a shared cell.
    auto cell = std::make_shared<EventId>(0);
    EventId id = plat::clock::ScheduleAt(
        time, [this, cell, action = std::move(action)] { Run(cell, action); });
    *cell = id;
    pending_.insert(id);
    return id;
}

void Timeline::Cancel(EventId id) {
    if (id == 0) return;
    std::lock_guard lk(lock_);
    if (pending_.erase(id) != 0) plat::clock::Cancel(id);
}

void Timeline::Run(const std::shared_ptr<EventId>& cell, const std::function<void()>& action) {
    {
        std::lock_guard lk(lock_);
        const EventId id = *cell;
        // Cancelled (or the timeline is closing) after the hardware thread picked it up.
        if (closed_ || pending_.erase(id) == 0) return;
        ++running_;
    }
    {
        std::lock_guard board(boardLock_);
        action();
    }
    std::lock_guard lk(lock_);
    if (--running_ == 0) idle_.notify_all();
}

}  // namespace qn::sim
