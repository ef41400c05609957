// The board's temperature sensor (global register +32) and the fan duty that follows it.
#pragma once

#include "driver/board/registers/register_access.h"

// A raw sensor reading in tenths of a degree Celsius. The products are taken in 64 bits, so no
// reading overflows; the shifts are arithmetic.
constexpr LONG TemperatureTenths(LONG raw) {
    const LONG64 r = raw;
    return static_cast<LONG>(r < 0 ? ((r * 6930) >> 10) - 2650 : ((r * 5040) >> 12) - 2730);
}

// The board's temperature; a board without the register reads all ones (-265.7 degrees).
LONG ReadTemperatureTenths(RegisterAccess& registers);

// The fan duty in percent for a temperature: 40 % below 45 degrees, then 5 % steps to 70 %, 10 %
// steps from 70 degrees and 100 % from 85.
ULONG FanDutyForTemperature(LONG tenths);
