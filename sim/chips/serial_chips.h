// Chips on the 16-bit serial bus.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/bus/serial_bus.h"
#include "sim/video/sdi_signal.h"

namespace qn::sim {

// SDI deserializer with 16-bit registers. In one selection the first word is the register
// address (bit 15 set for a read); a write then takes one data word, a read returns the register
// on the next word shifted in. Register 0 reads the chip's identity.
class SdiDeserializer : public SerialDevice {
  public:
    static constexpr uint16_t kReadFlag = 0x8000;
    static constexpr uint16_t kIdentity = 0, kIdentityValue = 0x0157;

    explicit SdiDeserializer(const Wiring& wiring);

    std::string Name() const override { return "SDI deserializer"; }
    void Select() override;
    void Deselect() override;
    void Receive(uint16_t word) override;
    uint16_t Transmit() override;

    uint16_t Get(uint16_t reg) const;
    void Set(uint16_t reg, uint16_t value) { regs_[reg] = value; }

    // The chip's picture registers for the SDI signal at its input (null: none): 7 level (0xF
    // for 3G level A), 31 active width, 32 total width, 33 total lines, 34 active lines (a field
    // when bit 11 says interlaced) with bit 13 for 1/1.001 and bits 15..14 the rate (00 HD,
    // 10 3G, 01 SD), 35 bits 1..0 locked. SD and 3G pictures wider than 2048 count double.
    void ShowSignal(const SdiSignal* signal);

  private:
    enum class State { Address, WriteData, ReadData, Done };

    Wiring wiring_;
    std::map<uint16_t, uint16_t> regs_;
    State state_ = State::Done;
    uint16_t address_ = 0;
};

// The receiver processor of the four-link SDI boards of the first revision, which runs
// microcode loaded over the serial bus. Commands, one per selection:
//   0x2000 reg value        register write
//   0x3000 start words...   load program memory from `start` on
//   0xB000 start, reads     read program memory from `start` on
// Register 0x0D holds the start address, and a 1-then-0 pulse of register 0x02 starts the
// program there.
class MicrocodeReceiver : public SerialDevice {
  public:
    static constexpr uint16_t kWriteRegister = 0x2000, kLoad = 0x3000, kReadMemory = 0xB000;
    static constexpr uint16_t kStartAddressRegister = 0x0D, kRunRegister = 0x02;

    struct Load {
        uint16_t start;
        std::vector<uint16_t> words;
    };
    struct RegisterWrite {
        uint16_t reg;
        uint16_t value;
    };

    explicit MicrocodeReceiver(const Wiring& wiring);

    std::string Name() const override { return "SDI receiver processor"; }
    void Select() override;
    void Deselect() override;
    void Receive(uint16_t word) override;
    uint16_t Transmit() override;

    const std::vector<Load>& Loads() const { return loads_; }
    const std::vector<RegisterWrite>& RegisterWrites() const { return registerWrites_; }
    uint16_t Register(uint16_t reg) const;
    uint16_t Memory(uint16_t address) const;
    // The program runs when it was started at an address that a load filled.
    bool Running() const { return running_; }
    uint16_t RunningFrom() const { return runningFrom_; }

  private:
    enum class State {
        Command,
        RegisterNumber,
        RegisterValue,
        LoadStart,
        LoadData,
        ReadStart,
        ReadData,
        Done
    };

    void WriteRegister(uint16_t reg, uint16_t value);

    Wiring wiring_;
    State state_ = State::Done;
    uint16_t reg_ = 0;
    uint16_t address_ = 0;
    std::vector<Load> loads_;
    std::vector<RegisterWrite> registerWrites_;
    std::map<uint16_t, uint16_t> regs_;
    std::map<uint16_t, uint16_t> memory_;
    bool running_ = false;
    uint16_t runningFrom_ = 0;
};

}  // namespace qn::sim
