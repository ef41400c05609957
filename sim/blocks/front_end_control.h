// Front-end control (window offset 0x140), shared by the receivers of a function:
//
//   +8  front-end status bits (read only; the receivers' models drive them)
//   +12 set register: each 1 bit written sets that control bit (reads the control bits)
//   +16 clear register: each 1 bit written clears that control bit (reads the control bits)
//   +20 input configuration; +32, +36, +40 plain registers
//   +44 front-end interrupt status: write the value read back to clear it; drives source 1
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/register_block.h"

namespace qn::sim {

class FrontEndControl : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x140;
    static constexpr uint32_t kStatus = 8, kSet = 12, kClear = 16, kInputConfig = 20,
                              kInterruptStatus = 44;
    static constexpr unsigned kInterruptBit = 1;
    // Control bits with a meaning on every board.
    static constexpr uint32_t kReceiverReset = 0x10000;  // released while set
    static constexpr uint32_t kHotPlug = 0x40000;        // HDMI input hot-plug line
    // Status (+8) and event (+44) bit of the loop-through output's hot-plug.
    static constexpr uint32_t kLoopThroughHotPlug = 1u << 19;

    explicit FrontEndControl(const Wiring& wiring)
        : RegisterBlock("front-end control", 0x80, wiring) {}

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    uint32_t ControlBits() const { return control_; }
    uint32_t InputConfig() const { return plain_[kInputConfig / 4]; }
    void SetStatusBits(uint32_t mask, bool on);
    uint32_t StatusBits() const { return status_; }
    // An event of the front end: sets bits of +44.
    void RaiseEvent(uint32_t bits);
    // Called after every change of the control bits with (before, after).
    void OnControlChange(std::function<void(uint32_t, uint32_t)> observer) {
        observers_.push_back(std::move(observer));
    }

  private:
    void ChangeControl(uint32_t next);

    uint32_t control_ = 0;
    uint32_t status_ = 0;
    uint32_t events_ = 0;
    uint32_t plain_[0x80 / 4] = {};
    std::vector<std::function<void(uint32_t, uint32_t)>> observers_;
};

}  // namespace qn::sim
