// The PCI Express packet switch of the multi-function boards: one upstream port and one
// downstream port per function, each a type 1 (bridge) configuration space. The switch's
// configuration EEPROM is reached through two registers of the upstream port:
//
//   0xA0 command/status: a write starts a command (bits 7..0); reads give the last command and
//        bit 8 busy
//   0xA4 address/data: bits 15..0 the EEPROM byte address, bits 31..16 the data word
//
// Commands: 0x65 write word, 0x67 read word, 0x6B read status, 0x6D write enable (needed before
// each word), 0x69 write protect. A read leaves its word (or the status) in bits 31..16 of 0xA4;
// a missing EEPROM reads 0xFFFF.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/pci/config_space.h"

namespace qn::sim {

class SwitchEeprom {
  public:
    enum class Condition { Fitted, Absent, StuckBusy, VerifyMismatch };
    static constexpr size_t kWords = 256;

    SwitchEeprom();
    void SetCondition(Condition condition) { condition_ = condition; }
    Condition condition() const { return condition_; }
    uint16_t Word(size_t index) const { return words_[index]; }
    void SetWord(size_t index, uint16_t value) { words_[index] = value; }
    unsigned WordWrites() const { return writes_; }

  private:
    friend class UpstreamPortConfig;
    std::array<uint16_t, kWords> words_;
    Condition condition_ = Condition::Fitted;
    unsigned writes_ = 0;
};

class SwitchPortConfig : public ConfigSpaceModel {
  public:
    static constexpr uint16_t kVendorId = 0x12D8;
    static constexpr uint32_t kBusNumbers = 0x18, kExpressCapability = 0x40;

    SwitchPortConfig(std::mutex& boardLock, const Wiring& wiring, uint16_t deviceId, bool upstream,
                     uint8_t primary, uint8_t secondary, uint8_t subordinate);
};

class UpstreamPortConfig : public SwitchPortConfig {
  public:
    static constexpr uint32_t kEepromCommand = 0xA0, kEepromData = 0xA4;
    static constexpr uint32_t kBusy = 1u << 8;
    static constexpr uint8_t kWriteWord = 0x65, kReadWord = 0x67, kWriteProtect = 0x69,
                             kReadStatus = 0x6B, kWriteEnable = 0x6D;
    static constexpr int64_t kCommandTime = 500;  // 50 us
    static constexpr int64_t kWriteTime = 50000;  // 5 ms

    UpstreamPortConfig(std::mutex& boardLock, const Wiring& wiring, uint16_t deviceId,
                       uint8_t primary, uint8_t secondary, uint8_t subordinate,
                       SwitchEeprom* eeprom);

  protected:
    bool ReadDword(uint32_t dword, uint32_t& value) override;
    bool WriteDword(uint32_t dword, uint32_t value) override;

  private:
    void Command(uint8_t command);

    SwitchEeprom* eeprom_;
    uint32_t data_ = 0;
    uint8_t lastCommand_ = 0;
    bool busy_ = false;
    bool writeEnabled_ = false;
};

class DownstreamPortConfig : public SwitchPortConfig {
  public:
    // A port register the driver clears at start when it holds 0x10000 or more.
    static constexpr uint32_t kPortTuning = 0x224;

    DownstreamPortConfig(std::mutex& boardLock, const Wiring& wiring, uint16_t deviceId,
                         uint8_t primary, uint8_t secondary, uint32_t tuning);
};

}  // namespace qn::sim
