// The CTA-861 video format table: what the HDMI input learns from a VIC in the AVI InfoFrame.
#pragma once

#include "platform/kernel/types.h"

struct Cta861Aspect {
    USHORT x;
    USHORT y;
};

struct Cta861Format {
    USHORT width;         // active pixels per line, without mandatory pixel repetition
    USHORT height;        // active lines of the frame (both fields when interlaced)
    UCHAR interlaced;     // 1 when interlaced
    Cta861Aspect aspect;  // picture aspect ratio: 4:3, 16:9, 64:27 or 256:135
    ULONG framePeriod;    // 100 ns units, of the whole frame
};

inline constexpr ULONG kCta861LastVic = 107;

// The format of a VIC from 1 to kCta861LastVic; null for 0 (no VIC) and for VICs beyond the table.
const Cta861Format* FindCta861Format(ULONG vic);
