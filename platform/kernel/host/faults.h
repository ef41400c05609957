// Fault injection at the platform's edges and in the board model.
//
// A fault point is a name ("pool", "pool:QUEN", "registry.set", "i2c.ack", ...). The code at the
// edge asks ShouldFail(name) each time it could fail; an armed point lets `skip` calls pass and
// then fails the next `count` calls (count < 0: every later call).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::faults {

void Arm(std::string_view point, uint64_t skip, int64_t count = 1);
void Disarm(std::string_view point);
void DisarmAll();

// True when the point is armed and this call must fail. Cheap when nothing is armed.
bool ShouldFail(std::string_view point);

// How many calls an armed point has failed so far.
uint64_t Failures(std::string_view point);

// Disarms everything when it leaves scope.
struct Scope {
    Scope() = default;
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { DisarmAll(); }
};

}  // namespace plat::faults
