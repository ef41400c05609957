// The front-end control block: control bits shared by all receivers of the board (chip resets,
// hot-plug lines), their status bits, the input configuration word and the front end's
// interrupt status.
#pragma once

#include "driver/board/models/board_info.h"
#include "driver/board/registers/register_access.h"
#include "driver/board/registers/register_blocks.h"

namespace FrontEndRegister {
inline constexpr ULONG kStatus = 8;
inline constexpr ULONG kSet = 12;    // each 1 bit written sets that control bit
inline constexpr ULONG kClear = 16;  // each 1 bit written clears it
inline constexpr ULONG kInputConfig = 20;
inline constexpr ULONG kStartValue32 = 32, kStartValue36 = 36, kStartValue40 = 40;
inline constexpr ULONG kInterruptStatus = 44;  // write back what was read to clear it
}  // namespace FrontEndRegister

inline constexpr ULONG kFrontEndReceiverReset = 0x10000;  // an I2C receiver chip runs while set
inline constexpr ULONG kFrontEndHotPlug = 0x40000;        // an HDMI input's hot-plug line
inline constexpr ULONG kFrontEndStatusServiceEvent = 1u << 17;
inline constexpr ULONG kFrontEndStatusLoopThroughHotPlug = 1u << 19;
inline constexpr ULONG kFrontEndPulseMilliseconds = 6;

class FrontEndBlock {
  public:
    FrontEndBlock() = default;
    explicit FrontEndBlock(RegisterAccess* access) : block_(access, BlockBase::kFrontEnd) {}

    // Start: the fixed words and the board's input configuration.
    void Program(const BoardInfo& board) const;

    void SetBits(ULONG bits) const { block_.Write(FrontEndRegister::kSet, bits); }
    void ClearBits(ULONG bits) const { block_.Write(FrontEndRegister::kClear, bits); }
    // Clears the bits, waits 6 ms, sets them and waits another 6 ms (passive level).
    void PulseBits(ULONG bits) const;
    ULONG Status() const { return block_.Read(FrontEndRegister::kStatus); }
    // Reads the interrupt status and clears what was read.
    ULONG TakeInterruptStatus() const;

    const RegisterBlock& Block() const { return block_; }

  private:
    RegisterBlock block_;
};
