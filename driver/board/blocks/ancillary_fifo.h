// The ancillary-data FIFOs: the SDI receivers' FIFO and the auxiliary FIFO that user-mode clients
// program and read. An entry is a slot of 65 words: a header (bits 7..0 DID, 15..8 SDID, 23..16
// data count) and up to 64 words of user data.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/registers/register_blocks.h"
#include "platform/kernel/status.h"

namespace AncillaryFifoRegister {
inline constexpr ULONG kControl = 4;
inline constexpr ULONG kStatus = 8;       // bit 0 empty; bits 31..28 slot of the oldest entry
inline constexpr ULONG kFilter0 = 12;     // filters 0..2 at +12, +16, +20
inline constexpr ULONG kDataWindow = 28;  // write: word index; read: the next word
}  // namespace AncillaryFifoRegister

inline constexpr ULONG kAncillaryEnable = 1;
inline constexpr ULONG kAncillaryPop = 0xFFFD0002;
inline constexpr ULONG kAncillaryEmpty = 1;
inline constexpr ULONG kAncillaryAuxiliaryAcknowledge = 10;
inline constexpr ULONG kAncillaryFilterCount = 3;
inline constexpr ULONG kAncillarySlotWords = 65;
inline constexpr ULONG kAncillaryFilterFlag16 = 1u << 16;
inline constexpr ULONG kAncillaryFilterFlag17 = 1u << 17;

// One entry: the header word and the user data words (those beyond the entry are not touched).
struct AncillaryEntry {
    ULONG words[kAncillarySlotWords];
};
static_assert(sizeof(AncillaryEntry) == 260);

constexpr UCHAR AncillaryDid(ULONG header) {
    return static_cast<UCHAR>(header);
}
constexpr UCHAR AncillarySdid(ULONG header) {
    return static_cast<UCHAR>(header >> 8);
}
constexpr UCHAR AncillaryDataCount(ULONG header) {
    return static_cast<UCHAR>(header >> 16);
}

// A filter word as user-mode clients describe it.
constexpr ULONG AncillaryFilterWord(UCHAR low, UCHAR high, bool flag16, bool flag17) {
    return ULONG{high} << 8 | (flag17 ? kAncillaryFilterFlag17 : 0) |
           (flag16 ? kAncillaryFilterFlag16 : 0) | low;
}

class AncillaryFifo {
  public:
    AncillaryFifo() = default;
    AncillaryFifo(RegisterAccess* access, ULONG base) : block_(access, base) {}

    void Enable() const { block_.Write(AncillaryFifoRegister::kControl, kAncillaryEnable); }
    // STATUS_INVALID_PARAMETER for a filter index of 3 or more.
    NTSTATUS SetFilter(ULONG index, ULONG word) const;
    // The SDI receivers' filters (payload identifiers and time code), then the enable.
    void ProgramSdiFilters() const;
    // Reads and pops the oldest entry into `entry`; false (and nothing touched) when the FIFO is
    // empty or absent.
    bool ReadEntry(AncillaryEntry& entry) const;
    // The auxiliary FIFO's request: one entry, or a record whose DID, SDID and data count are
    // zero when the FIFO is empty.
    void ReadRecord(AncillaryEntry& record) const;
    // Interrupt level, auxiliary FIFO only.
    void AcknowledgeInterrupt() const {
        block_.Write(AncillaryFifoRegister::kStatus, kAncillaryAuxiliaryAcknowledge);
    }

  private:
    RegisterBlock block_;
};
