/*
 * Runs actions at their due times on one detached thread per queue, started by the first Add.
 * Entries are sorted by due time and then id, and a second map from id to due time lets Remove
 * find its entry; one mutex guards both. Run sleeps until the earliest due time or until Add
 * signals the event, then takes due entries out and runs them. ScheduleAt and Cancel are a thin
 * front for the hardware queue.
 */
#include "platform/kernel/src/deadline_queue.h"

#include <thread>
#include <vector>

#include "platform/kernel/host/clock.h"
#include "platform/kernel/src/scheduler.h"

namespace plat::detail {

DeadlineQueue::DeadlineQueue(const char* threadName) : name_(threadName) {
    KeInitializeEvent(&changed_, SynchronizationEvent, FALSE);
}

void DeadlineQueue::Start() {
    ThreadRecord* record = PrepareThread(name_);
    std::thread([this, record] {
        AdoptThread(record);
        Run();
    }).detach();
}

uint64_t DeadlineQueue::Add(int64_t due, std::function<void()> action) {
    bool start = false;
    uint64_t id;
    {
        std::lock_guard lk(lock_);
        id = ++nextId_;
        entries_.emplace(std::make_pair(due, id), std::move(action));
        dueOf_.emplace(id, due);
        // Decided under the lock, so that exactly one caller starts the thread.
        if (!started_)
            start = started_ = true;
    }
    if (start)
        Start();
    // The new entry may be due before the time the thread now sleeps until. If the thread is not
    // waiting yet, the event stays signaled and its next wait returns at once.
    SetEventInternal(&changed_);
    return id;
}

// True means the action will not run. False can also mean that it has been taken out and is
// running right now.
bool DeadlineQueue::Remove(uint64_t id) {
    std::lock_guard lk(lock_);
    auto it = dueOf_.find(id);
    if (it == dueOf_.end())
        return false;
    entries_.erase(std::make_pair(it->second, id));
    dueOf_.erase(it);
    return true;
}

void DeadlineQueue::Run() {
    DISPATCHER_HEADER* header = &changed_.Header;
    for (;;) {
        int64_t deadline;
        {
            std::lock_guard lk(lock_);
            deadline = entries_.empty() ? kNoDeadline : entries_.begin()->first.first;
        }
        KWAIT_BLOCK block{};
        WaitAnyInternal(1, &header, &block, deadline);
        // Run what is due one action at a time, so an action can add or remove others.
        for (;;) {
            std::function<void()> action;
            {
                std::lock_guard lk(lock_);
                if (entries_.empty() || entries_.begin()->first.first > Now())
                    break;
                auto it = entries_.begin();
                dueOf_.erase(it->first.second);
                action = std::move(it->second);
                entries_.erase(it);
            }
            // Called without the lock, since std::mutex is not recursive and an action calling Add
            // or Remove would otherwise deadlock.
            action();
        }
    }
}

DeadlineQueue& TimerQueueThread() {
    static auto* q = new DeadlineQueue("kernel timers");
    return *q;
}

DeadlineQueue& HardwareQueueThread() {
    static auto* q = new DeadlineQueue("hardware events");
    return *q;
}

}  // namespace plat::detail

namespace plat::clock {
EventId ScheduleAt(int64_t time, std::function<void()> action) {
    return plat::detail::HardwareQueueThread().Add(time, std::move(action));
}
bool Cancel(EventId id) {
    return plat::detail::HardwareQueueThread().Remove(id);
}
}  // namespace plat::clock
