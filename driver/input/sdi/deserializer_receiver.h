// The SDI receiver of the older boards: a deserializer chip on the 16-bit serial bus (chip mask
// 1) that reports the picture, and the SDI receiver block's status word, payload word and audio
// words on the board. Chip registers it reads:
//
//   7   bits 3..0 0xF: 3G level A          31 active width      32 total width
//   33  total lines (a frame)               35 bits 1 and 0: locked
//   34  bits 10..0 active lines (a field when bit 11, interlaced, is set), bit 13 the 1/1.001
//       rate, bits 15..14 rate class (00 HD, 10 3G, 01 and 11 SD)
//
// SD pictures, and 3G pictures wider than 2048, count every pixel twice. A payload the block
// stops reporting stays for 500 ms.
#pragma once

#include "driver/board/bus/serial_bus16.h"
#include "driver/board/registers/register_access.h"
#include "driver/input/sdi/st352.h"
#include "driver/input/status/input_status.h"

namespace DeserializerRegister {
inline constexpr USHORT kLevel = 7;
inline constexpr USHORT kActiveWidth = 31;
inline constexpr USHORT kTotalWidth = 32;
inline constexpr USHORT kTotalLines = 33;
inline constexpr USHORT kLines = 34;
inline constexpr USHORT kLock = 35;
}  // namespace DeserializerRegister

inline constexpr ULONG kDeserializerChip = 1;  // chip mask
inline constexpr ULONG kPayloadHoldMilliseconds = 500;

// Board status word bits with the deserializer.
namespace DeserializerStatus {
inline constexpr ULONG kCarrier = 1u << 0;
inline constexpr ULONG kNewPayload = 1u << 2;
}  // namespace DeserializerStatus

class DeserializerReceiver {
  public:
    void Attach(RegisterAccess* registers, SerialBus16* bus);

    // Fills the fresh records (set up for nothing present). `nowMilliseconds`: the time of the
    // poll, for the payload hold.
    void Measure(InputStatusSet& records, LONG maxWidth, LONG maxHeight, ULONG64 nowMilliseconds);

  private:
    USHORT Chip(USHORT reg) {
        return bus_ != nullptr ? bus_->Read16(kDeserializerChip, reg) : 0xFFFF;
    }
    // The payload to report: a new one is stored; the stored one is kept for 500 ms.
    bool CurrentPayload(ULONG status, ULONG64 now, St352Payload* payload);

    RegisterBlock block_;
    SerialBus16* bus_ = nullptr;
    bool held_ = false;
    St352Payload payload_{};
    ULONG64 payloadAt_ = 0;
};
