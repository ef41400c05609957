// A platform thread that runs actions when the clock reaches their due times.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/kernel/dispatcher.h"

namespace plat::detail {

class DeadlineQueue {
  public:
    explicit DeadlineQueue(const char* threadName);
    // Never destroyed while its thread runs (the queues live for the whole process).
    ~DeadlineQueue() = delete;

    // Actions due at the same time run in the order they were added. Returns a non-zero id.
    uint64_t Add(int64_t due, std::function<void()> action);
    bool Remove(uint64_t id);

  private:
    void Start();
    void Run();

    const char* name_;
    std::mutex lock_;
    bool started_ = false;
    uint64_t nextId_ = 0;
    std::map<std::pair<int64_t, uint64_t>, std::function<void()>> entries_;
    std::unordered_map<uint64_t, int64_t> dueOf_;
    KEVENT changed_{};
};

DeadlineQueue& TimerQueueThread();
DeadlineQueue& HardwareQueueThread();

}  // namespace plat::detail
