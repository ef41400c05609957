/*
 * Writes the front end's start values, pulses chosen bits low and then high, and collects its
 * interrupt status.
 */
#include "driver/board/blocks/front_end_block.h"

void FrontEndBlock::Program(const BoardInfo& board) const {
    block_.Write(FrontEndRegister::kStartValue32, 0x20000);
    block_.Write(FrontEndRegister::kStartValue36, 0);
    block_.Write(FrontEndRegister::kStartValue40, 0);
    block_.Write(FrontEndRegister::kInputConfig, board.inputConfigWord);
}

// Sleeps twice, so it must not be called at interrupt level or under a spin lock.
void FrontEndBlock::PulseBits(ULONG bits) const {
    if (!block_.Present())
        return;
    ClearBits(bits);
    block_.Access()->SleepMilliseconds(kFrontEndPulseMilliseconds);
    SetBits(bits);
    block_.Access()->SleepMilliseconds(kFrontEndPulseMilliseconds);
}

ULONG FrontEndBlock::TakeInterruptStatus() const {
    const ULONG status = block_.Read(FrontEndRegister::kInterruptStatus);
    // All ones is what reads of an unreachable PCI device return, so it counts as no interrupt.
    if (status != 0 && status != 0xFFFFFFFFu)
        block_.Write(FrontEndRegister::kInterruptStatus, status);
    return status == 0xFFFFFFFFu ? 0 : status;
}
