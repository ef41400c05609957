// The board's own SDI receiver block (window offset 0x480) with its embedded-audio words.
// Registers, byte offsets in the block:
//
//   0   status: bit 0 carrier, 2 3G level B, 3 SD, 4 HD, 5 half-width samples, 6 6G, 8 and 12
//       locked, 9 progressive, 10 payload present, 19..16 standard code, 23..20 picture rate
//   4   active width            8  active lines: field 1 in 15..0, field 2 in 31..16
//   12  total width             16 total lines, fields as at 8
//   20  ST 352 payload (byte 1 in bits 7..0)
//   24  link mode (written)
//   28  audio status: 3..0 groups present, bit 4 channel status present, bit 5 channel status
//       changed (written back to clear), 31..12 samples per frame of the selected group
//   32  audio group selection: (second << 2) | first
//   36..56  channel status bytes 0 to 23, four to a word, lowest byte first
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/input/status/input_status.h"

namespace SdiBlockRegister {
inline constexpr ULONG kStatus = 0;
inline constexpr ULONG kActiveWidth = 4;
inline constexpr ULONG kActiveLines = 8;
inline constexpr ULONG kTotalWidth = 12;
inline constexpr ULONG kTotalLines = 16;
inline constexpr ULONG kPayload = 20;
inline constexpr ULONG kLinkMode = 24;
inline constexpr ULONG kAudioStatus = 28;
inline constexpr ULONG kAudioSelect = 32;
inline constexpr ULONG kChannelStatus = 36;
}  // namespace SdiBlockRegister

namespace SdiBlockStatus {
inline constexpr ULONG kCarrier = 1u << 0;
inline constexpr ULONG kLevelB = 1u << 2;
inline constexpr ULONG kSd = 1u << 3;
inline constexpr ULONG kHd = 1u << 4;
inline constexpr ULONG kHalfWidth = 1u << 5;
inline constexpr ULONG k6g = 1u << 6;
inline constexpr ULONG kLocked = (1u << 8) | (1u << 12);
inline constexpr ULONG kProgressive = 1u << 9;
inline constexpr ULONG kPayloadPresent = 1u << 10;
}  // namespace SdiBlockStatus

namespace SdiAudioStatus {
inline constexpr ULONG kGroups = 0xF;
inline constexpr ULONG kChannelStatusPresent = 1u << 4;
inline constexpr ULONG kChannelStatusChanged = 1u << 5;
inline constexpr ULONG kSamplesShift = 12;
}  // namespace SdiAudioStatus

// Link-mode values.
namespace SdiLinkMode {
inline constexpr ULONG kSd = 0;
inline constexpr ULONG kHd = 1;  // also 3G level B dual stream
inline constexpr ULONG kLevelA422 = 2;
inline constexpr ULONG kLevelA444 = 4;
inline constexpr ULONG kLevelB422 = 6;
inline constexpr ULONG kLevelB444 = 8;
inline constexpr ULONG k6g = 10;
inline constexpr ULONG kNone = 0xFFFFFFFF;  // not written
}  // namespace SdiLinkMode

// Active width and lines of the block's standard codes 0..9 (0, 0 where unused).
struct SdiBlockStandard {
    LONG width;
    LONG lines;
};
SdiBlockStandard SdiBlockStandardOf(ULONG code);

// The SDI input types reported in the status.
namespace SdiType {
inline constexpr LONG kSd = 0;
inline constexpr LONG kHd = 1;
inline constexpr LONG k3gLevelA = 2;
inline constexpr LONG k3gLevelB = 3;
inline constexpr LONG k3gDualStream = 4;
inline constexpr LONG kHdDualLink1 = 5;  // 6: the second link
inline constexpr LONG k6g = 7;
inline constexpr LONG kType8 = 8;
}  // namespace SdiType

// The embedded audio of the block's audio words (also used with the deserializer chip): selects
// the first one or two groups present and fills the audio record; `halveRate` for the 3G level B
// 4:2:2 10-bit mode, whose count covers two streams.
void MeasureSdiBlockAudio(const RegisterBlock& block, InputStatusSet& records, bool halveRate);

class SdiBlockReceiver {
  public:
    void Attach(RegisterAccess* registers);

    // Fills the fresh records (set up for nothing present); programs the link mode.
    void Measure(InputStatusSet& records, LONG maxWidth, LONG maxHeight);
    // The link mode the last measurement wrote (SdiLinkMode::kNone when it wrote none).
    ULONG LinkMode() const { return linkMode_; }

  private:
    bool MeasureVideo(InputStatusSet& records, ULONG status, LONG maxWidth, LONG maxHeight);

    RegisterBlock block_;
    ULONG linkMode_ = SdiLinkMode::kNone;
};
