/*
 * Compares the two extremes with fixed thresholds, the dark one first; levels that settle nothing
 * keep the current guess.
 */
#include "driver/input/analog/active_area_state.h"

ColourGuess GuessColourSpace(ULONG levels, ColourGuess current) {
    const ULONG darkest = (levels >> 8) & 0xFF;
    const ULONG brightest = (levels >> 24) & 0xFF;
    if (darkest < 0x60)
        return ColourGuess::kYuv;
    if (brightest > 223)
        return ColourGuess::kRgb;
    if (current == ColourGuess::kUnknown && brightest < 144)
        return ColourGuess::kYuv;
    return current;
}
