// How the four-link SDI receiver's links combine into one picture: a quad-link decode, dual-link
// decodes of the pairs and single-link decodes, each driven by the links' rate class and ST 352
// payloads, giving the picture's records and the link configuration the receiver is programmed
// with.
#pragma once

#include "driver/input/sdi/st352.h"
#include "platform/kernel/types.h"

// What the driver read of one link.
struct FourLinkLinkState {
    bool locked;
    bool levelB;
    ULONG rateClass;  // 1 SD, 2 HD, 3 3G, 4 6G, 5 12G
    bool interlaced;
    St352Payload payload;  // zero unless the link reports one
    ULONG totalWidth, activeWidth;
    ULONG field1Total, field1Active;
    ULONG field2Total, field2Active;
    ULONG frameDuration;  // 100 ns units, from the link's frame period
};

// A decoded picture: its records and its link configuration.
struct FourLinkPicture {
    LONG sdiType;
    LONG scanning;
    LONG bitDepth;
    LONG sampling;
    St352Payload payload;
    LONG yOffset;
    ULONG totalWidth, activeWidth;
    ULONG field1Total, field1Active;
    ULONG field2Total, field2Active;
    bool interlaced;
    bool segmented;
    LONG aspectX, aspectY;
    LONG colour;
    ULONG frameDuration;
    // Configuration.
    ULONG mask, order, formatCode, fieldCode, linkCode;
};

// Receiver status bits.
namespace FourLinkStatus {
inline constexpr ULONG kLinkLocked = 0xF;  // bit n: link n
inline constexpr ULONG kQuad = 1u << 4;
inline constexpr ULONG kPairShift = 5;  // bits 5..10: the pairs in kFourLinkPairs order
inline constexpr ULONG kPictureLocked = 1u << 31;
}  // namespace FourLinkStatus

struct FourLinkPair {
    ULONG a, b;
};
inline constexpr FourLinkPair kFourLinkPairs[6] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

bool DecodeSingleLink(const FourLinkLinkState (&links)[4], ULONG n, FourLinkPicture* out);
bool DecodeDualLink(const FourLinkLinkState (&links)[4], ULONG a, ULONG b, FourLinkPicture* out);
bool DecodeQuadLink(const FourLinkLinkState (&links)[4], FourLinkPicture* out);

// The first decode that succeeds: quad when the status allows it, then each allowed pair in
// order, then each locked link. False when none does.
bool DecodeFourLinkPicture(const FourLinkLinkState (&links)[4], ULONG status, FourLinkPicture* out);

// The link configuration word of a decoded picture.
constexpr ULONG FourLinkConfigurationWord(const FourLinkPicture& p) {
    return p.linkCode << 21 | p.fieldCode << 19 | p.formatCode << 16 | p.order << 8 | p.mask << 4 |
           3;
}
