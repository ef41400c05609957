// What every digital input's audio shares: the standard sample rates a measured rate snaps to,
// and the sample width that the channel-status word-length code gives (IEC 60958).
#pragma once

#include "platform/kernel/types.h"

inline constexpr ULONG kStandardAudioRates[13] = {8000,  16000, 22050, 24000,  32000,  44100, 48000,
                                                  64000, 88200, 96000, 128000, 176400, 192000};

// Bits per sample of a 4-bit word-length code (the maximum-length bit and the three length
// bits); 16 for a code that says nothing.
UCHAR BitsOfWordLength(ULONG code);
