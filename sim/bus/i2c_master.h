// I2C master (window offset 0x0C0).
//
//   +0  capability: bits 31..28 are 2 when the engine accepts combined commands, else 1
//   +4  clock divider: bus clock = core clock / (2 (divider + 1))
//   +8  port select, one bit per segment
//   +12 command: bit 31 execute, bit 30 last (combined commands), bits 27..24 opcode,
//       bits 23..0 operands (see Execute)
//   +16 status: bit 31 interrupt pending, bit 30 busy, bit 29 acknowledge received / transfer
//       good, bits 7..0 the byte read; writing bit 31 clears the interrupt (source 0)
//
// A command keeps the master busy for its time on the wire; it then completes, updates the status
// and raises its interrupt. Commands that break the bus protocol are recorded as violations.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/bus/i2c_device.h"
#include "sim/core/register_block.h"

namespace qn::sim {

class I2cMaster : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x0C0;
    static constexpr uint32_t kCapability = 0, kDivider = 4, kPortSelect = 8, kCommand = 12,
                              kStatus = 16;
    static constexpr uint32_t kExecute = 1u << 31, kLast = 1u << 30;
    static constexpr uint32_t kStatusInterrupt = 1u << 31, kStatusBusy = 1u << 30,
                              kStatusAck = 1u << 29;
    enum Opcode : uint8_t {
        kSendByte = 0x0,
        kStartAddress = 0x1,
        kSendByteStop = 0x2,
        kCombinedRead = 0x4,
        kCombinedWrite = 0x5,
        kReceiveAck = 0x8,
        kReceiveNackStop = 0xE,
    };
    static constexpr unsigned kInterruptBit = 0;
    static constexpr unsigned kPorts = 8;
    static constexpr int64_t kDefaultStallTime = 600 * 10000;  // 600 ms

    // `coreClockHz` of 0 means 125 MHz, as the global register says.
    I2cMaster(const Wiring& wiring, uint32_t coreClockHz, bool combinedCommands);

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    void Attach(unsigned port, I2cDevice* device);
    I2cDevice* Find(unsigned port, uint8_t address) const;
    const std::vector<std::pair<unsigned, I2cDevice*>>& Devices() const { return devices_; }

    bool CombinedCommands() const { return combined_; }
    bool Busy() const { return busy_; }
    // Fixed busy time of every command (0: the command's bytes at the programmed bus clock).
    void SetBusyTime(int64_t time) { busyTime_ = time; }
    // How long a command stays busy when the stall fault point fires.
    void SetStallTime(int64_t time) { stallTime_ = time; }
    // The time a command of `bytes` bytes takes on the wire at the programmed clock.
    int64_t WireTime(unsigned bytes) const;

  private:
    enum class Phase { Idle, Writing, Reading, Refused };
    struct Result {
        bool ack = false;
        uint8_t data = 0;
    };

    void Complete();
    Result Execute(uint32_t command);
    bool Start(uint8_t address);
    bool Send(uint8_t byte);
    uint8_t ReceiveByte();
    void StopCondition();
    bool RequirePhase(Phase wanted, const char* what, uint32_t command);
    I2cDevice* Addressed(uint8_t address);
    void Bus(const char* what, uint8_t address, uint8_t value, bool ack);
    bool NackInjected(uint8_t address);

    uint32_t coreClockHz_;
    bool combined_;
    uint32_t divider_ = 0;
    uint32_t ports_ = 0;
    uint32_t status_ = 0;
    bool busy_ = false;
    bool interrupt_ = false;
    uint32_t command_ = 0;
    int64_t busyTime_ = 0;
    int64_t stallTime_ = kDefaultStallTime;
    std::vector<std::pair<unsigned, I2cDevice*>> devices_;
    Phase phase_ = Phase::Idle;
    I2cDevice* current_ = nullptr;
    uint8_t address_ = 0;
    bool faultConsulted_ = false;  // the fault points are asked once per command
};

}  // namespace qn::sim
