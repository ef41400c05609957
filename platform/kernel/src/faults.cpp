/*
 * Makes named points fail on demand: Arm stores a plan under a name, and ShouldFail uses it up
 * call by call. A mutex guards the map, and g_armed mirrors its size so that ShouldFail can return
 * without locking while nothing is armed.
 */
#include "platform/kernel/host/faults.h"

#include <atomic>
#include <map>
#include <mutex>

namespace plat::faults {
namespace {

struct Point {
    uint64_t skip = 0;
    // Negative means fail without limit. With skip 2 and count 1, the first two calls pass, the
    // third fails and later ones pass.
    int64_t count = 0;
    uint64_t failures = 0;
};

std::mutex& Lock() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<std::string, Point, std::less<>>& Points() {
    static auto* p = new std::map<std::string, Point, std::less<>>;
    return *p;
}
std::atomic<int> g_armed{0};

}  // namespace

void Arm(std::string_view point, uint64_t skip, int64_t count) {
    std::lock_guard lock(Lock());
    auto& p = Points()[std::string(point)];
    // Arming a name again also resets its failure tally.
    p = Point{skip, count, 0};
    g_armed.store(static_cast<int>(Points().size()), std::memory_order_release);
}

void Disarm(std::string_view point) {
    std::lock_guard lock(Lock());
    auto it = Points().find(point);
    if (it != Points().end())
        Points().erase(it);
    g_armed.store(static_cast<int>(Points().size()), std::memory_order_release);
}

void DisarmAll() {
    std::lock_guard lock(Lock());
    Points().clear();
    g_armed.store(0, std::memory_order_release);
}

bool ShouldFail(std::string_view point) {
    if (g_armed.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard lock(Lock());
    auto it = Points().find(point);
    if (it == Points().end())
        return false;
    Point& p = it->second;
    if (p.skip > 0) {
        --p.skip;
        return false;
    }
    // A used-up point stays in the map, so Failures can still report it until it is disarmed.
    if (p.count == 0)
        return false;
    if (p.count > 0)
        --p.count;
    ++p.failures;
    return true;
}

uint64_t Failures(std::string_view point) {
    std::lock_guard lock(Lock());
    auto it = Points().find(point);
    return it == Points().end() ? 0 : it->second.failures;
}

}  // namespace plat::faults
