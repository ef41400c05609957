// The registers the device object itself programs: block bases in the register window and the
// offsets inside them (the board layer has its own views of the blocks it drives).
#pragma once

#include "platform/kernel/types.h"

namespace DeviceBlock {
inline constexpr ULONG kGlobal = 0x000;
inline constexpr ULONG kInterrupts = 0x040;
inline constexpr ULONG kI2c = 0x0C0;
inline constexpr ULONG kSerialBus = 0x100;
inline constexpr ULONG kFrontEnd = 0x140;
inline constexpr ULONG kFlash = 0x1C0;
inline constexpr ULONG kAudioControl = 0x240;
inline constexpr ULONG kAudioEngine = 0x280;
inline constexpr ULONG kTimeBase = 0x300;
inline constexpr ULONG kTransferEngine2 = 0x3C0;
inline constexpr ULONG kPatternWriter0 = 0x400;
inline constexpr ULONG kPatternWriter1 = 0x440;
inline constexpr ULONG kAuxiliaryFifo = 0x540;
inline constexpr ULONG kChannelCapture = 0x2000;
}  // namespace DeviceBlock

// Register r of channel c's capture window.
constexpr ULONG ChannelRegister(ULONG channel, ULONG reg) {
    return DeviceBlock::kChannelCapture + (channel == 0 ? 0 : 0x200 + 128 * channel) + reg;
}

namespace InterruptRegister {
inline constexpr ULONG kStatus = 4;
inline constexpr ULONG kEnable = 12;  // bit 0 on; the board sets bit 1 when the line is dead
inline constexpr ULONG kMask = 16;
inline constexpr ULONG kSourceEnable = 20;
inline constexpr ULONG kSourceHoldOff = 24;
}  // namespace InterruptRegister

inline constexpr ULONG kInterruptEnableOn = 1u << 0;
inline constexpr ULONG kInterruptLineDead = 1u << 1;
inline constexpr ULONG kInterruptStartMask = 0x1FF3;
inline constexpr ULONG kInputSourcesEnable = 0x000FE008;

// Interrupt status bits.
namespace InterruptBit {
inline constexpr ULONG kI2c = 0x1;
inline constexpr ULONG kFrontEnd = 0x2;
inline constexpr ULONG kInput3 = 0x8;
inline constexpr ULONG kAudioStopped = 0x10;
inline constexpr ULONG kAudioBlock = 0x20;
inline constexpr ULONG kChannelCapture = 0x40;
inline constexpr ULONG kTransfer0 = 0x80;
inline constexpr ULONG kTransfer1 = 0x100;
inline constexpr ULONG kTimeBase = 0x200;
inline constexpr ULONG kTransfer2 = 0x400;
inline constexpr ULONG kPattern0 = 0x800;
inline constexpr ULONG kPattern1 = 0x1000;
inline constexpr ULONG kInput1 = 0x2000;
inline constexpr ULONG kInput4 = 0x4000;
inline constexpr ULONG kInput6 = 0x8000;
inline constexpr ULONG kInputHeld = 0x10000;
inline constexpr ULONG kInput7 = 0x20000;
inline constexpr ULONG kInput9 = 0x40000;
inline constexpr ULONG kAuxiliaryFifo = 0x80000;
}  // namespace InterruptBit

namespace TimeBaseRegister {
inline constexpr ULONG kControl = 4;  // bit 0: compare interrupt enable
inline constexpr ULONG kCounterLow = 16;
inline constexpr ULONG kCounterHigh = 20;
inline constexpr ULONG kCompareLow = 24;
inline constexpr ULONG kCompareHigh = 28;
}  // namespace TimeBaseRegister

inline constexpr ULONG kI2cControl = 16;  // I2C master: interrupt acknowledge and status
inline constexpr ULONG kI2cAcknowledge = 0x80000000;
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
