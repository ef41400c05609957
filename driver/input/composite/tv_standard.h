// TV standards as the status records report them, how the two decoders encode them, and the
// fixed 525- or 625-line picture a locked decoder delivers.
#pragma once

#include "driver/input/status/input_status.h"

enum TvStandardCode : LONG {
    kTvUnknown = 0,
    kTvNtscM = 1,
    kTvNtsc443 = 2,
    kTvPalM = 3,
    kTvPal60 = 4,
    kTvPalN = 5,
    kTvPalBghid = 6,  // PAL-B/G/H/I/D
    kTvSecam = 7,
    kTvSecam60 = 8,
};

// The front end's decoder: its standard register's bits 3..0.
LONG TvStandardFromFrontEnd(UCHAR bits);
// The six-channel board's decoders: their status register's bits 6..4.
LONG TvStandardFromChannelDecoder(UCHAR bits);

// Where a decoder puts the active picture in its output, per field rate.
struct TvPictureOffsets {
    LONG x50, y50;
    LONG x60, y60;
};

// Fills the records of a locked decoder: state Locked, valid, interlaced, 4:3, BT.601,
// limited range, 720 x 576 in 864 x 625 (50 Hz) or 720 x 480 in 858 x 525, and the standard.
void FillLockedTvStatus(InputStatusSet& records, LONG standard, bool fiftyHz,
                        const TvPictureOffsets& offsets);
