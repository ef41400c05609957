// 1-Wire master (window offset 0x080) and the identity EEPROM on its wire.
//
//   +4  mode: a write resets the wire (the EEPROM answers with its presence)
//   +8  data: each write sends one byte on the wire, each read receives one byte
//
// The EEPROM follows the usual 1-Wire memory protocol: after a reset a ROM command (0xCC skip
// ROM, 0x33 read ROM, 0x55 match ROM), then a memory command (0xF0 read memory with a two-byte
// address, low byte first), after which reads stream the memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/register_block.h"

namespace qn::sim {

class IdentityEeprom {
  public:
    static constexpr size_t kSize = 128;
    static constexpr uint8_t kFamily = 0x2D;

    IdentityEeprom();

    // The board serial number in bytes 0..15 (at most 16 bytes of `text` are kept; the rest of
    // the 16 bytes are zero).
    void SetSerialNumber(const std::string& text);
    void SetMemory(size_t offset, const std::vector<uint8_t>& bytes);
    const std::array<uint8_t, kSize>& Memory() const { return memory_; }
    const std::array<uint8_t, 8>& Rom() const { return rom_; }
    // A board without the EEPROM fitted: no presence, the wire reads all ones.
    void SetFitted(bool fitted) { fitted_ = fitted; }
    bool Fitted() const { return fitted_; }

  private:
    std::array<uint8_t, kSize> memory_;
    std::array<uint8_t, 8> rom_;
    bool fitted_ = true;
};

class OneWireMaster : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x080;
    static constexpr uint32_t kMode = 4, kData = 8;
    static constexpr uint8_t kSkipRom = 0xCC, kReadRom = 0x33, kMatchRom = 0x55, kReadMemory = 0xF0;

    OneWireMaster(const Wiring& wiring, IdentityEeprom* eeprom);

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

  private:
    enum class State {
        NoReset,
        RomCommand,
        MatchRom,
        ReadRom,
        MemoryCommand,
        AddressLow,
        AddressHigh,
        ReadMemory,
        Idle
    };

    void Record(uint8_t byte, const char* what);

    IdentityEeprom* eeprom_;
    State state_ = State::NoReset;
    uint32_t mode_ = 0;
    unsigned index_ = 0;
    uint16_t address_ = 0;
};

}  // namespace qn::sim
