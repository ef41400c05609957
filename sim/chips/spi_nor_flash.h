// SPI NOR flash holding the board's firmware, shared by the flash controllers of all functions of
// a board. Commands: 0x06 write enable, 0x04 write disable, 0x05 read status (bit 0 write in
// progress, bit 1 write enable latch), 0x03 read, 0x02 page program, 0x20 erase 4 KiB sector,
// 0xD8 erase 64 KiB block, 0x9F identification (manufacturer, type, capacity). Addresses are 24
// bits, most significant byte first.
//
// As on the real part: a program or erase needs the write enable latch and clears it when done;
// programming only clears bits; a page program wraps inside its 256-byte page; an erase address
// selects the sector or block that contains it; while busy only the status can be read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/core/register_block.h"

namespace qn::sim {

class SpiNorFlash {
  public:
    static constexpr uint8_t kWriteEnable = 0x06, kWriteDisable = 0x04, kReadStatus = 0x05,
                             kRead = 0x03, kPageProgram = 0x02, kSectorErase = 0x20,
                             kBlockErase = 0xD8, kReadId = 0x9F;
    static constexpr uint8_t kStatusBusy = 0x01, kStatusWriteEnabled = 0x02;
    static constexpr uint32_t kSectorSize = 0x1000, kBlockSize = 0x10000, kPageSize = 0x100;
    static constexpr uint8_t kManufacturer = 0x5A, kType = 0x40;

    struct Timing {
        int64_t pageProgram = 7000;    // 0.7 ms
        int64_t sectorErase = 450000;  // 45 ms
        int64_t blockErase = 1500000;  // 150 ms
    };
    struct Counts {
        unsigned pagePrograms = 0;
        unsigned sectorErases = 0;
        unsigned blockErases = 0;
    };

    // `capacityByte` is the third identification byte: the size is 2^capacityByte bytes.
    SpiNorFlash(Timeline* timeline, uint8_t capacityByte);

    // Bus side, used by the flash controllers. `who` is the selecting controller's wiring (for
    // the trace and violations).
    void Select(const Wiring& who);
    void Deselect(const Wiring& who);
    bool Selected() const { return selectedBy_ != nullptr; }
    uint8_t Transfer(const Wiring& who, uint8_t out);

    // Contents, for the board's factory image and for tests.
    uint32_t Size() const { return size_; }
    uint8_t Byte(uint32_t address) const;
    std::vector<uint8_t> Bytes(uint32_t address, size_t count) const;
    // Writes as a programmer would before the board is fitted: bytes replace what was there.
    void Store(uint32_t address, const std::vector<uint8_t>& bytes);
    // A different identification (for boards whose part the driver must not recognise).
    void SetIdentification(uint8_t manufacturer, uint8_t type, uint8_t capacity);
    void SetTiming(const Timing& timing) { timing_ = timing; }

    bool Busy() const { return busy_; }
    bool WriteEnabled() const { return writeEnabled_; }
    const Counts& Operations() const { return counts_; }

  private:
    enum class State { Command, Address, Data, Status, Identification, Done, Ignore };
    using Sector = std::array<uint8_t, kSectorSize>;

    Sector& Writable(uint32_t address);
    void Finish(const Wiring& who);
    void StartBusy(int64_t time);
    void Record(const Wiring& who, const std::string& what, uint32_t address, uint32_t value);

    Timeline* timeline_;
    uint32_t size_;
    std::array<uint8_t, 3> id_;
    Timing timing_;
    std::unordered_map<uint32_t, std::unique_ptr<Sector>> sectors_;  // absent: erased
    const Wiring* selectedBy_ = nullptr;
    State state_ = State::Done;
    uint8_t command_ = 0;
    uint32_t address_ = 0;
    unsigned addressBytes_ = 0;
    unsigned dataBytes_ = 0;
    unsigned index_ = 0;
    std::array<uint8_t, kPageSize> page_{};
    std::array<bool, kPageSize> pageWritten_{};
    bool busy_ = false;
    bool writeEnabled_ = false;
    Counts counts_;
};

// SPI flash controller (window offset 0x1C0).
//
//   +0  capability: above 0x1FFFFFFF when the 32-bit data port +20 exists
//   +4  clock control
//   +8  chip select: bit 0 selects the flash while it is 0
//   +12 byte data: a write shifts one byte out, a read shifts one byte in
//   +20 word data: a write shifts four bytes out, lowest first; a read shifts four in, the first
//       in bits 7..0
class FlashController : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x1C0;
    static constexpr uint32_t kCapability = 0, kClock = 4, kChipSelect = 8, kByteData = 12,
                              kWordData = 20;

    FlashController(const Wiring& wiring, SpiNorFlash* flash, bool wordPort);

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    bool WordPort() const { return wordPort_; }
    uint32_t ClockControl() const { return clock_; }

  private:
    bool RequireSelected(uint32_t offset, uint32_t value);

    SpiNorFlash* flash_;
    bool wordPort_;
    uint32_t clock_ = 0;
    uint32_t select_ = 1;
    uint32_t other_ = 0;  // +16 and +24 hold nothing the hardware uses
};

}  // namespace qn::sim
