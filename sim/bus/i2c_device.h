// A device on an I2C segment, seen from the wire. Addresses are in the 8-bit form (bit 0 is the
// read flag).
#pragma once

#include <cstdint>
#include <string>

namespace qn::sim {

class I2cDevice {
  public:
    virtual ~I2cDevice() = default;

    virtual std::string Name() const = 0;
    // Whether the device answers this address (bit 0 ignored).
    virtual bool Answers(uint8_t address) const = 0;
    // A start (or repeated start) condition addressed the device.
    virtual void Start(uint8_t address) = 0;
    // A byte from the master; returns whether the device acknowledges it.
    virtual bool Receive(uint8_t byte) = 0;
    // The next byte to the master.
    virtual uint8_t Transmit() = 0;
    // A stop condition (or the transaction was abandoned).
    virtual void Stop() = 0;
};

}  // namespace qn::sim
