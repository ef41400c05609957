/*
 * Formats per-device fault-point names with two upper-case hex digits, such as i2c.nack:0x0A.
 */
#include "sim/core/fault_points.h"

#include <cstdio>

namespace qn::sim::faults {

std::string I2cNackFor(uint8_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "%s:0x%02X", kI2cNack, address);
    return text;
}

}  // namespace qn::sim::faults
