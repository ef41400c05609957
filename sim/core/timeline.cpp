#include "sim/core/timeline.h"

namespace qn::sim {

Timeline::Timeline(std::mutex& boardLock) : boardLock_(boardLock) {}

void Timeline::Close() {
    std::unique_lock lk(lock_);
    closed_ = true;
    for (auto& [key, event] : pending_)
        plat::clock::Cancel(event.platformId);
    pending_.clear();
    dueOf_.clear();
    idle_.wait(lk, [this] { return running_ == 0; });
}

Timeline::EventId Timeline::At(int64_t time, std::function<void()> action) {
    std::lock_guard lk(lock_);
    if (closed_)
        return 0;
    const EventId id = ++nextId_;
    Event& event = pending_[{time, id}];
    event.action = std::move(action);
    dueOf_[id] = time;
    // The platform event may run at once on the hardware thread; it takes lock_ before it looks.
    event.platformId = plat::clock::ScheduleAt(time, [this] { FromHardwareThread(); });
    return id;
}

void Timeline::Cancel(EventId id) {
    if (id == 0)
        return;
    std::lock_guard lk(lock_);
    auto due = dueOf_.find(id);
    if (due == dueOf_.end())
        return;
    auto it = pending_.find({due->second, id});
    plat::clock::Cancel(it->second.platformId);
    pending_.erase(it);
    dueOf_.erase(due);
}

void Timeline::CatchUp() {
    for (;;) {
        std::function<void()> action;
        {
            std::lock_guard lk(lock_);
            if (pending_.empty() || pending_.begin()->first.first > Now())
                return;
            auto it = pending_.begin();
            action = std::move(it->second.action);
            dueOf_.erase(it->first.second);
            pending_.erase(it);
        }
        action();
    }
}

void Timeline::FromHardwareThread() {
    {
        std::lock_guard lk(lock_);
        if (closed_)
            return;
        ++running_;
    }
    {
        std::lock_guard board(boardLock_);
        CatchUp();
    }
    std::lock_guard lk(lock_);
    if (--running_ == 0)
        idle_.notify_all();
}

}  // namespace qn::sim
