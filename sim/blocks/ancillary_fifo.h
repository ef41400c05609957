// Ancillary-data FIFO (window offsets 0x500 for the SDI receivers, 0x540 the auxiliary FIFO).
//
//   +0  version (read only)
//   +4  control: 1 enables the FIFO; 0xFFFD0002 pops the oldest entry
//   +8  status: bit 0 empty, bits 31..28 the slot of the oldest entry; writing the FIFO's
//       acknowledge value clears its interrupt (the auxiliary FIFO: 10, source 19)
//   +12, +16, +20 packet filters: bits 7..0 DID, 15..8 SDID, bits 16 and 17 flags
//   +28 data window: a write selects the word index, each read returns the next word
//
// Entries are slots of 65 words: a header (bits 7..0 DID, 15..8 SDID, 23..16 data count, 31..24
// the first user data byte) and the other user data bytes, four to a word, lowest byte first. A
// packet is taken while the FIFO is enabled and its DID and SDID match one of the filters.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/core/register_block.h"

namespace qn::sim {

class AncillaryFifo : public RegisterBlock {
  public:
    static constexpr uint32_t kSdiBase = 0x500, kAuxiliaryBase = 0x540;
    static constexpr uint32_t kVersion = 0, kControl = 4, kStatus = 8, kFilter0 = 12,
                              kDataWindow = 28;
    static constexpr uint32_t kEnable = 1, kPop = 0xFFFD0002, kStatusEmpty = 1;
    static constexpr unsigned kSlots = 16, kSlotWords = 65, kFilters = 3;
    static constexpr unsigned kAuxiliaryInterruptBit = 19;
    static constexpr uint32_t kAuxiliaryAck = 10;
    static constexpr uint32_t kVersionValue = 0x00010002;
    static constexpr size_t kMaxDataCount = 255;

    // `interruptBit` < 0: the FIFO raises no interrupt of its own.
    AncillaryFifo(std::string name, uint32_t base, const Wiring& wiring, int interruptBit);

    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    // A packet arrives from the link (at most 255 user data bytes are kept). Returns whether the
    // FIFO took it.
    bool Push(uint8_t did, uint8_t sdid, const std::vector<uint8_t>& userData);
    size_t Depth() const { return queue_.size(); }
    bool Enabled() const { return enabled_; }

  private:
    uint32_t base_;
    int interruptBit_;
    bool enabled_ = false;
    bool latched_ = false;
    std::array<uint32_t, kFilters> filters_{};
    std::array<uint32_t, kSlots * kSlotWords> words_{};
    std::deque<unsigned> queue_;  // slots, oldest first
    uint32_t window_ = 0;
    uint32_t scratch_ = 0;  // +24, unused by the hardware's users
};

}  // namespace qn::sim
