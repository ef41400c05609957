/*
 * Runs scheduled actions in order of due time, whichever thread gets there first. At files an
 * action under (time, id) and arms a platform event; that event merely triggers CatchUp, which
 * takes whatever is due. Close and the hardware thread coordinate through the shared closed flag
 * and running count.
 */
#include "sim/core/timeline.h"

namespace qn::sim {

Timeline::Timeline(std::mutex& boardLock)
    : boardLock_(boardLock), shared_(std::make_shared<Shared>()) {}

void Timeline::Close() {
    std::unique_lock lk(shared_->lock);
    shared_->closed = true;
    for (auto& [key, event] : pending_)
        plat::clock::Cancel(event.platformId);
    pending_.clear();
    dueOf_.clear();
    shared_->idle.wait(lk, [this] { return shared_->running == 0; });
}

Timeline::EventId Timeline::At(int64_t time, std::function<void()> action) {
    std::lock_guard lk(shared_->lock);
    if (shared_->closed)
        return 0;
    const EventId id = ++nextId_;
    Event& event = pending_[{time, id}];
    event.action = std::move(action);
    dueOf_[id] = time;
    // The platform event may run at once on the hardware thread; it takes the lock before it
    // looks at anything.
    event.platformId = plat::clock::ScheduleAt(
        time, [shared = shared_, this] { FromHardwareThread(shared, this); });
    return id;
}

void Timeline::Cancel(EventId id) {
    if (id == 0)
        return;
    std::lock_guard lk(shared_->lock);
    auto due = dueOf_.find(id);
    if (due == dueOf_.end())
        return;
    // Both maps are filled and emptied together under the lock, so an id found in dueOf_ has its
    // entry here.
    auto it = pending_.find({due->second, id});
    plat::clock::Cancel(it->second.platformId);
    pending_.erase(it);
    dueOf_.erase(due);
}

void Timeline::CatchUp() {
    for (;;) {
        std::function<void()> action;
        {
            std::lock_guard lk(shared_->lock);
            if (pending_.empty() || pending_.begin()->first.first > Now())
                return;
            auto it = pending_.begin();
            action = std::move(it->second.action);
            dueOf_.erase(it->first.second);
            // The platform event stays armed and later finds this action gone.
            pending_.erase(it);
        }
        // Runs without the shared lock, so the action may schedule or cancel; anything it adds
        // that is already due runs in this same loop.
        action();
    }
}

void Timeline::FromHardwareThread(const std::shared_ptr<Shared>& shared, Timeline* timeline) {
    {
        std::lock_guard lk(shared->lock);
        if (shared->closed)
            return;
        // Checking closed and counting up under one lock means Close either stops this event or
        // waits for it.
        ++shared->running;
    }
    {
        std::lock_guard board(timeline->boardLock_);
        timeline->CatchUp();
    }
    std::lock_guard lk(shared->lock);
    if (--shared->running == 0)
        shared->idle.notify_all();
}

}  // namespace qn::sim
