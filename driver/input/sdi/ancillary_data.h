// The SDI ancillary data the receivers take from their FIFO: CEA-708 caption packets, CEA-608
// caption pairs and ancillary time code.
#pragma once

#include "driver/board/blocks/ancillary_fifo.h"
#include "driver/board/registers/register_blocks.h"
#include "driver/input/sdi/caption_rings.h"

// Time code as the capture engine stores it with a frame: frames, seconds, minutes, hours.
struct SdiTimeCode {
    UCHAR frames;
    UCHAR seconds;
    UCHAR minutes;
    UCHAR hours;
};

// What one drain of the FIFO took.
struct AncillaryDrainResult {
    ULONG entries;  // FIFO entries read
    bool captions;  // a caption packet or pair was queued
    bool timeCode;  // `lastTimeCode` holds the newest time code read
    SdiTimeCode lastTimeCode;
};

// The FIFO has 16 slots: one drain reads at most that many entries, so a FIFO that never reports
// empty cannot hold the service thread.
inline constexpr ULONG kAncillaryDrainLimit = 16;

// What one entry carries for the SDI receivers; entries of other kinds and malformed ones (a
// 608 pair without its marker or with another count, time code of another length) are dropped.
// Returns true when the entry queued a caption; a time code goes to `timeCode`.
bool TakeAncillaryEntry(const AncillaryEntry& entry, CaptionRings& rings, SdiTimeCode* timeCode,
                        bool* isTimeCode);

// Reads entries until the FIFO is empty (at most kAncillaryDrainLimit).
AncillaryDrainResult DrainSdiAncillary(const AncillaryFifo& fifo, CaptionRings& rings);

// The SDI receivers' FIFO (window offset 0x500), as both the receiver block and the four-link
// receiver use it.
class SdiAncillaryPort {
  public:
    void Attach(RegisterAccess* registers) {
        fifo_ = AncillaryFifo(registers, BlockBase::kSdiAncillaryFifo);
    }
    // Creation: reads the FIFO's version, programs its packet filters and enables it.
    void Start() const {
        fifo_.ReadVersion();
        fifo_.ProgramSdiFilters();
    }
    AncillaryDrainResult Drain(CaptionRings& rings) const {
        return DrainSdiAncillary(fifo_, rings);
    }

  private:
    AncillaryFifo fifo_;
};
