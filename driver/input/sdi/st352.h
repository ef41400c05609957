// SMPTE ST 352 payload identifiers as the SDI receivers read them, the picture-rate table they
// index, and the decoding every SDI receiver shares (scanning, bit depth, sampling structure,
// payload aspect and RGB).
#pragma once

#include "driver/input/status/input_status.h"
#include "platform/kernel/types.h"

// The four payload bytes in transmission order: byte 1 is bytes[0].
struct St352Payload {
    UCHAR bytes[4];

    UCHAR Byte(ULONG n) const { return bytes[n - 1]; }  // n = 1..4
    bool Empty() const { return Word() == 0; }
    ULONG Word() const {
        return ULONG{bytes[0]} | ULONG{bytes[1]} << 8 | ULONG{bytes[2]} << 16 |
               ULONG{bytes[3]} << 24;
    }
    // Byte 1 in bits 7..0 of the register word, byte 4 in bits 31..24.
    static constexpr St352Payload FromWord(ULONG word) {
        return {{static_cast<UCHAR>(word), static_cast<UCHAR>(word >> 8),
                 static_cast<UCHAR>(word >> 16), static_cast<UCHAR>(word >> 24)}};
    }
    bool operator==(const St352Payload&) const = default;
};

// Scanning formats of the SDI status.
inline constexpr LONG kSdiInterlaced = 0;
inline constexpr LONG kSdiSegmentedFrame = 1;
inline constexpr LONG kSdiProgressive = 3;

// Bit depth codes: 0 8 bits, 1 10 bits, 2 12 bits.
inline constexpr LONG kSdiDepth8 = 0;
inline constexpr LONG kSdiDepth10 = 1;
inline constexpr LONG kSdiDepth12 = 2;

// Colour formats of the video record that the SDI receivers report.
inline constexpr LONG kSdiColourRgb = 1;
inline constexpr LONG kSdiColourBt601 = 2;
inline constexpr LONG kSdiColourBt709 = 3;
inline constexpr LONG kSdiColourBt2020 = 4;
inline constexpr LONG kSdiRangeLimited = 2;

// Frame period of a picture-rate code 0..15 in 100 ns units, 0 for the codes with no rate.
ULONG PictureRatePeriod(ULONG code);
// The ten periods the four-link receiver snaps its measured durations to.
inline constexpr ULONG kFourLinkPeriodCount = 10;
ULONG FourLinkStandardPeriod(ULONG index);

// Whether a sampling structure code names an RGB variant (2, 6, 10).
constexpr bool IsRgbSampling(ULONG e) {
    return e == 2 || e == 6 || e == 10;
}

// What the shared decoding takes from a payload.
struct St352Fields {
    bool valid;          // byte 1 bit 7: a version-1 identifier
    UCHAR standard;      // byte 1 bits 6..0
    UCHAR pictureRate;   // byte 2 bits 3..0
    LONG scanning;       // kSdi* scanning format
    LONG bitDepth;       // byte 4 bits 1..0
    LONG sampling;       // byte 3 bits 3..0
    bool payloadAspect;  // standard codes 1 and 13 carry the aspect in byte 3 bit 7
    LONG aspectX, aspectY;
    bool rgb;       // sampling 2, 6, 10
    bool sdiType8;  // standard code 0x41
};
St352Fields DecodeSt352(const St352Payload& payload);

// Stores the payload in the SDI status and, for a valid identifier, its scanning format, bit
// depth and sampling structure; returns the decoded fields.
St352Fields StoreSt352(const St352Payload& payload, SdiStatusPart& sdi);
