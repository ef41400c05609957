// The PLL search of the board-register HDMI receiver's PHY: the pre-divider chain that makes the
// lane clock from a reference of 10 (or, below 50 MHz, 50) times the link rate, and the
// multiplier, divider and four output dividers that give the PLL output, the TMDS clock and a
// quarter and half of the link rate.
#pragma once

#include "platform/kernel/types.h"

struct PhyPllSettings {
    ULONG u, v, ch, c;  // pre-divider chain
    ULONG m, b;         // PLL multiplier and divider
    ULONG dividers[4];  // outputs: PLL output, TMDS clock, link rate / 4, link rate / 2
    bool lowRate;       // link rate below 50 MHz
};

// `clockHz`: the TMDS clock line; `scrambled`: the link runs at the 1/40 bit-clock ratio (the
// link rate is four times the clock). False, with `out` untouched, when no combination exists:
// the clock is outside 19 to 300 MHz or the link rate above 660 MHz.
bool SearchPhyPll(ULONGLONG clockHz, bool scrambled, PhyPllSettings* out);
