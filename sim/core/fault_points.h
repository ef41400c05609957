// Fault points of the board model (see platform/kernel/host/faults.h for arming them). They act on
// every board of the process.
#pragma once

#include <cstdint>
#include <string>

namespace qn::sim::faults {

// A register read answers all ones, as a board that has dropped off the bus does. Arm with a count
// for the first N reads, or with -1 for good.
inline constexpr const char* kReadsAllOnes = "sim.reads-all-ones";
// An interrupt the board raises never reaches the host (the board still thinks it was sent).
inline constexpr const char* kInterruptLost = "sim.interrupt.lost";
// The first byte of an I2C command that a device would acknowledge is not acknowledged.
inline constexpr const char* kI2cNack = "i2c.nack";
// The same, only for commands that address one device: "i2c.nack:0x98" (8-bit address form).
std::string I2cNackFor(uint8_t address);
// An I2C command stays busy for the master's stall time instead of its bus time.
inline constexpr const char* kI2cStall = "i2c.stall";

}  // namespace qn::sim::faults
