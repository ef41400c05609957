// 16-bit serial bus master (window offset 0x100) for the SDI receiver chips of older boards.
//
//   +4  clock control
//   +8  chip select: one bit per chip, a chip is selected while its bit is 0
//   +12 data: each write shifts one 16-bit word out to the selected chip; each read shifts one
//       word in from it
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/register_block.h"

namespace qn::sim {

// A chip on the 16-bit serial bus.
class SerialDevice {
  public:
    virtual ~SerialDevice() = default;
    virtual std::string Name() const = 0;
    virtual void Select() = 0;
    virtual void Deselect() = 0;
    // A word from the master.
    virtual void Receive(uint16_t word) = 0;
    // A word to the master.
    virtual uint16_t Transmit() = 0;
};

class SerialBus16 : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x100;
    static constexpr uint32_t kClock = 4, kChipSelect = 8, kData = 12;
    static constexpr unsigned kChips = 4;
    static constexpr uint32_t kDeselectAll = (1u << kChips) - 1;

    explicit SerialBus16(const Wiring& wiring) : RegisterBlock("16-bit serial bus", 0x40, wiring) {}

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    // `chip` is the bit of the chip-select register that selects the device.
    void Attach(unsigned chip, SerialDevice* device);
    SerialDevice* Device(unsigned chip) const { return chip < kChips ? devices_[chip] : nullptr; }
    uint32_t ClockControl() const { return clock_; }

  private:
    SerialDevice* Selected(const char* what, uint32_t value);
    void Record(uint32_t word, const char* what);

    SerialDevice* devices_[kChips] = {};
    uint32_t clock_ = 0;
    uint32_t select_ = kDeselectAll;
};

}  // namespace qn::sim
