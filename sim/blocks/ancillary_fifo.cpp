/*
 * Simulates a packet FIFO seen from two sides: Push stores matching packets from the link, while
 * Read and Write serve the registers through which they are fetched. queue_ keeps slot numbers in
 * arrival order and words_ keeps the contents in place, so a reader takes the slot from the
 * status, sets the word index, reads the words and then pops.
 */
#include "sim/blocks/ancillary_fifo.h"

#include <algorithm>

namespace qn::sim {

AncillaryFifo::AncillaryFifo(std::string name, uint32_t base, const Wiring& wiring,
                             int interruptBit)
    : RegisterBlock(std::move(name), 0x40, wiring), base_(base), interruptBit_(interruptBit) {}

uint32_t AncillaryFifo::Read(uint32_t offset) {
    switch (offset) {
        case kVersion:
            return kVersionValue;
        case kControl:
            return enabled_ ? kEnable : 0;
        case kStatus:
            // Slot 3 reads as 0x30000000, with the empty bit clear.
            return queue_.empty() ? kStatusEmpty : static_cast<uint32_t>(queue_.front()) << 28;
        case kDataWindow: {
            // Reading advances the index and runs on from one slot into the next; only the end of
            // all 1040 words stops it.
            if (window_ >= words_.size()) {
                wiring().Violation("ancillary data window read past the last slot", base_ + offset,
                                   window_);
                return 0;
            }
            return words_[window_++];
        }
        case 24:
            return scratch_;
        default:
            if (offset >= kFilter0 && offset < kFilter0 + 4 * kFilters) {
                return filters_[(offset - kFilter0) / 4];
            }
            return 0;
    }
}

void AncillaryFifo::Write(uint32_t offset, uint32_t value) {
    switch (offset) {
        case kControl:
            // Compared as a whole value first: bit 0 of the pop command is clear, so treating it
            // as an enable write would switch the FIFO off.
            if (value == kPop) {
                if (queue_.empty()) {
                    wiring().Violation("pop of an empty ancillary-data FIFO", base_ + offset,
                                       value);
                } else {
                    queue_.pop_front();
                }
            } else {
                enabled_ = (value & kEnable) != 0;
            }
            return;
        case kStatus:
            // Acknowledging leaves the queue alone, and entries still waiting do not raise the
            // interrupt again; the next accepted packet does.
            if (interruptBit_ >= 0 && value == kAuxiliaryAck && latched_) {
                latched_ = false;
                wiring().Signal(static_cast<unsigned>(interruptBit_), false);
            }
            return;
        case kDataWindow:
            window_ = value;
            return;
        case 24:
            scratch_ = value;
            return;
        default:
            if (offset >= kFilter0 && offset < kFilter0 + 4 * kFilters) {
                filters_[(offset - kFilter0) / 4] = value;
            }
            return;
    }
}

bool AncillaryFifo::Push(uint8_t did, uint8_t sdid, const std::vector<uint8_t>& userData) {
    const uint32_t id = static_cast<uint32_t>(sdid) << 8 | did;
    // Only the low 16 bits count, so a filter left at 0 matches DID 0 with SDID 0.
    const bool wanted = std::any_of(filters_.begin(), filters_.end(),
                                    [id](uint32_t f) { return (f & 0xFFFF) == id; });
    if (!enabled_ || !wanted)
        return false;
    if (queue_.size() == kSlots) {
        wiring().Note("ancillary-data FIFO full: packet dropped", base_, id);
        return false;
    }
    // Takes the lowest free slot; the check above guarantees that one exists.
    unsigned slot = 0;
    while (std::find(queue_.begin(), queue_.end(), slot) != queue_.end())
        ++slot;
    const size_t count = std::min<size_t>(userData.size(), kMaxDataCount);
    uint32_t* entry = &words_[slot * kSlotWords];
    // The bytes below are ORed in, so leftovers of an earlier packet must be cleared.
    std::fill_n(entry, kSlotWords, 0u);
    entry[0] = id | static_cast<uint32_t>(count) << 16 |
               (count > 0 ? static_cast<uint32_t>(userData[0]) << 24 : 0);
    // Byte 0 is in the header, so byte 5 starts entry[2], and byte 254 lands in entry[64], the
    // slot's last word.
    for (size_t i = 1; i < count; ++i) {
        entry[1 + (i - 1) / 4] |= static_cast<uint32_t>(userData[i]) << (8 * ((i - 1) % 4));
    }
    queue_.push_back(slot);
    if (interruptBit_ >= 0) {
        latched_ = true;
        wiring().Signal(static_cast<unsigned>(interruptBit_), true);
    }
    return true;
}

}  // namespace qn::sim
