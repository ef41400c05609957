// Where each hardware unit's registers sit in the register window (byte offsets), and the
// registers of the global block and the interrupt controller that the driver uses. Blocks whose
// registers belong to one unit (buses, engines, receivers) declare those registers beside the
// code that drives them.
#pragma once

#include "platform/kernel/types.h"

namespace BlockBase {
inline constexpr ULONG kGlobal = 0x000;
inline constexpr ULONG kInterrupts = 0x040;
inline constexpr ULONG kOneWire = 0x080;  // identity EEPROM
inline constexpr ULONG kI2c = 0x0C0;
inline constexpr ULONG kSerialBus16 = 0x100;
inline constexpr ULONG kFrontEnd = 0x140;  // control bits shared by the receivers
inline constexpr ULONG kFlash = 0x1C0;
inline constexpr ULONG kSyncMeter = 0x200;  // analog inputs
inline constexpr ULONG kAudioControl = 0x240;
inline constexpr ULONG kAudioEngine = 0x280;
inline constexpr ULONG kAnalogTiming = 0x2C0;
inline constexpr ULONG kTimeBase = 0x300;
inline constexpr ULONG kTransferEngine0 = 0x340;
inline constexpr ULONG kTransferEngine1 = 0x380;
inline constexpr ULONG kTransferEngine2 = 0x3C0;  // host memory to board memory
inline constexpr ULONG kPatternWriter0 = 0x400;
inline constexpr ULONG kPatternWriter1 = 0x440;
inline constexpr ULONG kSdiReceiver = 0x480;
inline constexpr ULONG kFan = 0x4C0;
inline constexpr ULONG kSdiAncillaryFifo = 0x500;
inline constexpr ULONG kAuxiliaryAncillaryFifo = 0x540;
// Board-register HDMI receiver (single).
inline constexpr ULONG kHdmiPhyPort = 0x800;
inline constexpr ULONG kHdmiPhyControl = 0x840;
inline constexpr ULONG kHdmiReceiverControl = 0x8C0;
inline constexpr ULONG kHdmiReceiver = 0xC00;  // status, timing, packets, EDID RAM
// DisplayPort input (shares the window range of the HDMI receiver; boards have one or the other).
inline constexpr ULONG kDisplayPortControl = 0x800;
inline constexpr ULONG kDisplayPortStatus = 0xC00;
// Four-link SDI receiver.
inline constexpr ULONG kFourLinkSdiReceiver = 0x1000;
// Board-register HDMI receiver pair.
inline constexpr ULONG kDualHdmiPhyControl = 0x1040;
inline constexpr ULONG kDualHdmiReceiverControl = 0x1080;
inline constexpr ULONG kDualHdmiReceiver = 0x10C0;
// Capture engines: every channel record uses this base; a channel's registers lie relative to it.
inline constexpr ULONG kChannelCapture = 0x2000;
}  // namespace BlockBase

inline constexpr ULONG kPatternWriterCount = 2;
constexpr ULONG PatternWriterBase(ULONG path) {
    return path == 0 ? BlockBase::kPatternWriter0 : BlockBase::kPatternWriter1;
}

namespace GlobalRegister {
inline constexpr ULONG kRevision = 0;  // read: revision; write: board control value
inline constexpr ULONG kFirmwareVersion = 4;
inline constexpr ULONG kBoardId = 8;       // 15..0 board id, 23..16 firmware sub-version
inline constexpr ULONG kPlacement = 12;    // 3..0 channel index, 7..4 board index
inline constexpr ULONG kReadiness = 16;    // see the bits below
inline constexpr ULONG kPciLocation = 20;  // 15..8 bus, 4..0 device
inline constexpr ULONG kPcieLink = 24;     // 11..8 speed, 5..0 width
inline constexpr ULONG kPcieSizes = 28;    // 31..16 max payload / 4, 10..0 max read request / 4
inline constexpr ULONG kTemperature = 32;
inline constexpr ULONG kStopControl = 36;
inline constexpr ULONG kMemorySize = 40;
inline constexpr ULONG kFrameStoresPerChannel = 44;
inline constexpr ULONG kFrameStoreBytes = 48;
inline constexpr ULONG kCoreClock = 60;  // 0 means kDefaultCoreClockHz
}  // namespace GlobalRegister

inline constexpr ULONG kReadinessLogicReady = 1u << 1;
inline constexpr ULONG kReadinessLogicNotReady = 1u << 2;
inline constexpr ULONG kReadinessPackedFrameLayout = 1u << 31;

namespace InterruptRegister {
inline constexpr ULONG kStatus = 4;  // 0 or all ones: not this board's interrupt
inline constexpr ULONG kEnable = 12;
inline constexpr ULONG kMask = 16;
inline constexpr ULONG kSourceEnable = 20;   // re-enables the sources of the bits written
inline constexpr ULONG kSourceHoldOff = 24;  // holds off the sources of the bits written
}  // namespace InterruptRegister

inline constexpr ULONG kInterruptMaskAtStart = 0x1FF3;
inline constexpr ULONG kInterruptSourcesAtStart = 0xFE008;

// Interrupt status bits by source.
namespace InterruptSource {
inline constexpr ULONG kI2c = 1u << 0;
inline constexpr ULONG kFrontEnd = 1u << 1;
inline constexpr ULONG kReceiver3 = 1u << 3;
inline constexpr ULONG kAudioStopped = 1u << 4;
inline constexpr ULONG kAudioBlock = 1u << 5;
inline constexpr ULONG kChannelCapture = 1u << 6;
inline constexpr ULONG kTransferEngine0 = 1u << 7;
inline constexpr ULONG kTransferEngine1 = 1u << 8;
inline constexpr ULONG kTimeBase = 1u << 9;
inline constexpr ULONG kTransferEngine2 = 1u << 10;
inline constexpr ULONG kPatternWriter0 = 1u << 11;
inline constexpr ULONG kPatternWriter1 = 1u << 12;
inline constexpr ULONG kReceiver13 = 1u << 13;
inline constexpr ULONG kReceiver14 = 1u << 14;
inline constexpr ULONG kReceiver15 = 1u << 15;
inline constexpr ULONG kReceiver16 = 1u << 16;
inline constexpr ULONG kReceiver17 = 1u << 17;
inline constexpr ULONG kReceiver18 = 1u << 18;
inline constexpr ULONG kAuxiliaryAncillaryFifo = 1u << 19;
}  // namespace InterruptSource
