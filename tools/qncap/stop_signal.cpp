/*
 * Records the caught signal's number in a lock-free atomic, which the handler sets and StopSignal
 * reads.
 */
#include "tools/qncap/stop_signal.h"

#include <atomic>
#include <csignal>

namespace qncap {
namespace {

// Relaxed order is enough, as the number guards no other data.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void OnStopSignal(int signal) {
    g_stopSignal.store(signal, std::memory_order_relaxed);
    // The next one is not caught.
    std::signal(signal, SIG_DFL);
}

}  // namespace

void CatchStopSignals() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGPIPE, SIG_IGN);
}

int StopSignal() {
    return g_stopSignal.load(std::memory_order_relaxed);
}

}  // namespace qncap
