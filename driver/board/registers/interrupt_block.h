// The interrupt controller as the start, stop, interrupt and deferred paths drive it.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/registers/register_blocks.h"

class InterruptBlock {
  public:
    InterruptBlock() = default;
    explicit InterruptBlock(RegisterAccess* access) : block_(access, BlockBase::kInterrupts) {}

    // The pending sources, or 0 when the interrupt is not the board's (a status of 0, or all
    // ones from a board that no longer answers).
    ULONG ReadStatus() const {
        const ULONG status = block_.Read(InterruptRegister::kStatus);
        return status == 0xFFFFFFFFu ? 0 : status;
    }
    // Start: the mask of delivered sources, then the global enable.
    void Start() const {
        block_.Write(InterruptRegister::kMask, kInterruptMaskAtStart);
        block_.Write(InterruptRegister::kEnable, 1);
    }
    void Stop() const { block_.Write(InterruptRegister::kEnable, 0); }
    // Once the input objects exist: lets their sources through.
    void EnableInputSources() const {
        block_.Write(InterruptRegister::kSourceEnable, kInterruptSourcesAtStart);
    }
    // Holds a source off until its deferred handling re-enables it.
    void HoldOff(ULONG source) const { block_.Write(InterruptRegister::kSourceHoldOff, source); }
    void Reenable(ULONG source) const { block_.Write(InterruptRegister::kSourceEnable, source); }

    const RegisterBlock& Block() const { return block_; }

  private:
    RegisterBlock block_;
};
