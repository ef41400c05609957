// Register tables of the I2C HDMI receiver chip: its initialisation (two variants of the chip)
// and the equaliser settings for three ranges of TMDS clock.
#pragma once

#include "platform/kernel/types.h"

// The chip's register maps by bus address (8-bit form). The IO map's address is fixed by the
// board; the initialisation places the others.
namespace HdmiChipMap {
inline constexpr UCHAR kIo = 0x98;
inline constexpr UCHAR kHdmi = 0x68;
inline constexpr UCHAR kRepeater = 0x64;
inline constexpr UCHAR kEdid = 0x6C;
inline constexpr UCHAR kInfoFrame = 0x7C;
inline constexpr UCHAR kMeasurement = 0x44;
inline constexpr UCHAR kPll = 0x4C;
inline constexpr UCHAR kCec = 0x80;
}  // namespace HdmiChipMap

// Where one chip's maps answer on the bus.
struct ChipMaps {
    UCHAR io, hdmi, repeater, edid, infoFrame, measurement, pll, cec;
};
inline constexpr ChipMaps kStandardChipMaps = {
    HdmiChipMap::kIo,        HdmiChipMap::kHdmi,        HdmiChipMap::kRepeater, HdmiChipMap::kEdid,
    HdmiChipMap::kInfoFrame, HdmiChipMap::kMeasurement, HdmiChipMap::kPll,      HdmiChipMap::kCec};
// The address `maps` gives the map that answers at `standard` in the standard placement (the
// tables are written for it); any other address unchanged.
UCHAR PlacedAddress(const ChipMaps& maps, UCHAR standard);

// One register write: map address, register, value.
struct ChipRegisterWrite {
    UCHAR address;
    UCHAR reg;
    UCHAR value;
};

struct ChipRegisterTable {
    const ChipRegisterWrite* writes;
    ULONG count;
};

// IO register 0xEB of the chip revision that takes table A.
inline constexpr UCHAR kHdmiChipVariantA = 0xC1;

// Initialisation of variant A (59 writes) and of any other revision (61 writes).
ChipRegisterTable HdmiInitTableA();
ChipRegisterTable HdmiInitTableB();

// Equaliser settings written to the HDMI map for a TMDS clock in kHz: up to 73999 kHz the low
// table (25 writes), above 225000 kHz the high table (25), else the middle one (24).
ChipRegisterTable HdmiTuningTable(ULONG tmdsKhz);
