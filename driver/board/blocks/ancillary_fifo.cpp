/*
 * Programs an ancillary-data FIFO's filters through its registers and copies out the oldest entry,
 * popping it only once its words have been read.
 */
#include "driver/board/blocks/ancillary_fifo.h"

NTSTATUS AncillaryFifo::SetFilter(ULONG index, ULONG word) const {
    if (index >= kAncillaryFilterCount)
        return STATUS_INVALID_PARAMETER;
    block_.Write(AncillaryFifoRegister::kFilter0 + 4 * index, word);
    return STATUS_SUCCESS;
}

void AncillaryFifo::ProgramSdiFilters() const {
    SetFilter(0, AncillaryFilterWord(0x61, 0x01, true, false));
    SetFilter(1, AncillaryFilterWord(0x61, 0x02, true, false));
    SetFilter(2, AncillaryFilterWord(0x60, 0x60, true, true));
    Enable();
}

bool AncillaryFifo::ReadEntry(AncillaryEntry& entry) const {
    if (!block_.Present())
        return false;
    const ULONG status = block_.Read(AncillaryFifoRegister::kStatus);
    if ((status & kAncillaryEmpty) != 0)
        return false;
    // The window takes a word index, so slot 3 starts at 3 * 65 = 195; each read then gives the
    // next word.
    block_.Write(AncillaryFifoRegister::kDataWindow, (status >> 28) * kAncillarySlotWords);
    entry.words[0] = block_.Read(AncillaryFifoRegister::kDataWindow);
    // The header carries the first data byte, so a count of n needs (n + 2) / 4 more words.
    const ULONG more = (AncillaryDataCount(entry.words[0]) + 2u) / 4u;
    // The largest count, 255, gives 64 more words, so the last index is 64 and stays within the
    // entry.
    for (ULONG i = 1; i <= more; ++i)
        entry.words[i] = block_.Read(AncillaryFifoRegister::kDataWindow);
    block_.Write(AncillaryFifoRegister::kControl, kAncillaryPop);
    return true;
}

void AncillaryFifo::ReadRecord(AncillaryEntry& record) const {
    if (!ReadEntry(record))
        record.words[0] &= 0xFF000000u;
}
