// The four-link SDI receiver block (window offset 0x1000).
// Registers, byte offsets in the block:
//
//   4   read: receiver status (FourLinkStatus); written: the link configuration word
//   8   embedded audio: one 4-bit group-presence field per group position 0 to 3
//   16  audio samples per frame: one word per group for SD (bits 15..0), else two groups a word
//       (even group in bits 15..0, odd in 31..16)
//   32 + 32n, link n: +0 status (bit 0 locked, 1 3G level B, 6..4 rate class, 9 interlaced,
//       12 payload present), +4 payload (byte 1 in bits 7..0), +12 total width (15..0) and
//       active width (31..16), +16 and +20 fields 1 and 2: total lines (15..0) and active lines
//       (31..16), +24 the frame period in ticks of the 125 MHz reference clock
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/input/sdi/four_link_decode.h"
#include "driver/input/status/input_status.h"

namespace FourLinkRegister {
inline constexpr ULONG kStatus = 4;  // written: the configuration word
inline constexpr ULONG kAudio = 8;
inline constexpr ULONG kSampleCounts = 16;
inline constexpr ULONG kLinks = 32;
inline constexpr ULONG kLinkStride = 32;
inline constexpr ULONG kLinkStatus = 0;
inline constexpr ULONG kLinkPayload = 4;
inline constexpr ULONG kLinkWidths = 12;
inline constexpr ULONG kLinkField1 = 16;
inline constexpr ULONG kLinkField2 = 20;
inline constexpr ULONG kLinkPeriod = 24;
}  // namespace FourLinkRegister

inline constexpr ULONG kFourLinkReferenceClockHz = 125000000;

class FourLinkReceiver {
  public:
    void Attach(RegisterAccess* registers);

    // Fills the fresh records (set up for nothing present); writes the link configuration word
    // when it changes.
    void Measure(InputStatusSet& records, LONG maxWidth, LONG maxHeight);
    // The configuration word last written (0 while none is).
    ULONG Configuration() const { return configured_ ? configuration_ : 0; }

  private:
    FourLinkLinkState ReadLink(ULONG n) const;
    void Configure(const FourLinkPicture& picture);
    void MeasureAudio(InputStatusSet& records, LONG sdiType, ULONG frameDuration) const;

    RegisterBlock block_;
    bool configured_ = false;
    ULONG configuration_ = 0;
};
