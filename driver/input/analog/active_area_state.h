// What the active-area detector has told about the picture: its colour space.
#pragma once

#include "platform/kernel/types.h"

enum class ColourGuess : UCHAR { kUnknown = 0, kRgb = 1, kYuv = 2 };

// The guess after a detector reading of the picture's levels: byte 1 the darkest and byte 3
// the brightest colour-difference sample.
ColourGuess GuessColourSpace(ULONG levels, ColourGuess current);
