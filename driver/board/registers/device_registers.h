// Registers the device object programs itself, beyond the block map and the global and interrupt
// registers of the board layer.
#pragma once

#include "driver/board/registers/register_blocks.h"
#include "platform/kernel/types.h"

// Register r of channel c's capture window.
constexpr ULONG ChannelRegister(ULONG channel, ULONG reg) {
    return BlockBase::kChannelCapture + (channel == 0 ? 0 : 0x200 + 128 * channel) + reg;
}

inline constexpr ULONG kInterruptEnableOn = 1u << 0;
inline constexpr ULONG kInterruptLineDead = 1u << 1;

namespace TimeBaseRegister {
inline constexpr ULONG kControl = 4;  // bit 0: compare interrupt enable
inline constexpr ULONG kCounterLow = 16;
inline constexpr ULONG kCounterHigh = 20;
inline constexpr ULONG kCompareLow = 24;
inline constexpr ULONG kCompareHigh = 28;
}  // namespace TimeBaseRegister

inline constexpr ULONG kAudioControlRun = 16;  // audio capture control
inline constexpr ULONG kAudioEngineControl = 4;
inline constexpr ULONG kAudioEngineStatus = 8;
inline constexpr ULONG kPatternWriterStatus = 4;
inline constexpr ULONG kAuxiliaryFifoEnable = 4;
inline constexpr ULONG kAuxiliaryFifoStatus = 8;
inline constexpr ULONG kAuxiliaryFifoAcknowledge = 10;
inline constexpr ULONG kChannelControl = 4;          // per-channel control word
inline constexpr ULONG kChannelEventStatus = 12;     // per-channel frame-status word
inline constexpr ULONG kCaptureEnginesControl = 20;  // of the first channel: 0 stops them all
inline constexpr ULONG kInitialChannelControl = 0x3AF;
