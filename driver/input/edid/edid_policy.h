// Which EDID a digital input presents, from the channel's "EDIDMode" flags and the EDID of the
// monitor on the loop-through output: the stored one (the user's, or the model's default), the
// monitor's (rewritten as the flags ask), or none new.
#pragma once

#include "driver/input/edid/edid_blocks.h"

// "EDIDMode" bits.
inline constexpr ULONG kEdidModeStored = 0x1;       // always present the stored EDID
inline constexpr ULONG kEdidModeKeepCurrent = 0x2;  // no sink EDID: keep the current one
inline constexpr ULONG kEdidModeHdmi = 0x4;         // make the sink's EDID an HDMI EDID
inline constexpr ULONG kEdidMode300Mhz = 0x8;       // reduce it to 300 MHz capabilities
inline constexpr ULONG kDefaultEdidMode = kEdidModeHdmi;

enum class EdidChoice {
    kStored,       // present the stored EDID
    kSink,         // present the EDID the policy put in `presented`
    kKeepCurrent,  // present nothing new
};

struct EdidPresentation {
    EdidChoice choice;
    ULONG length;  // of `bytes`, for kSink
    UCHAR bytes[kEdidBufferBytes];
};

// `sink` and `sinkLength` are the loop-through monitor's EDID as the receiver read it (null or 0
// when there is none). The sink's EDID is cut to what the receiver holds, then rewritten for
// HDMI (bit 0x4) and reduced to 300 MHz (bit 0x8); a rewrite that cannot read it leaves it as
// it is.
void ApplyEdidPolicy(ULONG mode, const UCHAR* sink, ULONG sinkLength, EdidPresentation* out);
