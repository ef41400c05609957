// How the driver reaches the board: the device's register accessor (32-bit reads and writes by
// offset into the register window, and the delays that polls use), and register block handles
// that add a block's base offset. The device object provides the accessor; tests may provide
// their own.
#pragma once

#include "platform/kernel/types.h"

class RegisterAccess {
  public:
    virtual ~RegisterAccess() = default;
    // Counts the read, then one 32-bit load at window + offset.
    virtual ULONG ReadRegister(ULONG offset) = 0;
    // One 32-bit store at window + offset, followed by a full memory barrier.
    virtual void WriteRegister(ULONG offset, ULONG value) = 0;
    // Waits until at least this many milliseconds have passed.
    virtual void SleepMilliseconds(ULONG milliseconds) = 0;
    // One wait of this many microseconds (passive level only).
    virtual void WaitMicroseconds(ULONG microseconds) = 0;
    // Busy-waits above APC level, otherwise waits.
    virtual void DelayMicroseconds(ULONG microseconds) = 0;
};

// A block of registers at a base offset. Without an accessor, reads give all ones of the width
// read and writes do nothing, so a block of a board that lacks it reads as absent hardware.
class RegisterBlock {
  public:
    constexpr RegisterBlock() = default;
    constexpr RegisterBlock(RegisterAccess* access, ULONG base) : access_(access), base_(base) {}

    bool Present() const { return access_ != nullptr; }
    RegisterAccess* Access() const { return access_; }
    ULONG Base() const { return base_; }

    ULONG Read(ULONG offset) const {
        return access_ != nullptr ? access_->ReadRegister(base_ + offset) : 0xFFFFFFFFu;
    }
    USHORT Read16(ULONG offset) const { return static_cast<USHORT>(Read(offset) & 0xFFFFu); }
    UCHAR Read8(ULONG offset) const { return static_cast<UCHAR>(Read(offset) & 0xFFu); }
    void Write(ULONG offset, ULONG value) const {
        if (access_ != nullptr)
            access_->WriteRegister(base_ + offset, value);
    }
    // A 16-bit write stores a 32-bit word whose upper half is zero.
    void Write16(ULONG offset, USHORT value) const { Write(offset, value); }

  private:
    RegisterAccess* access_ = nullptr;
    ULONG base_ = 0;
};
