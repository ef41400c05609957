/*
 * Holds the register writes of the receiver chip as compile-time arrays and hands them out as
 * pointer and count. The initialisation tables are assembled from shared row groups, so the two
 * variants differ only in a few HDMI map rows, and the tuning tables share their tail in the same
 * way. Rows are written for the standard map placement; PlacedAddress translates an address for a
 * chip whose maps lie elsewhere. The arrays have static storage, so a returned table stays valid
 * and needs no release.
 */
#include "driver/input/hdmi/hdmi_receiver_tables.h"

namespace {

using namespace HdmiChipMap;

// Both variants: place the maps first, set up the interrupts last.
#define QN_HDMI_PLACE_MAPS                                                                 \
    {kIo, 0xF4, kCec}, {kIo, 0xF5, kInfoFrame}, {kIo, 0xF8, kPll}, {kIo, 0xF9, kRepeater}, \
        {kIo, 0xFA, kEdid}, {kIo, 0xFB, kHdmi}, {                                          \
        kIo, 0xFD, kMeasurement                                                            \
    }
// The row groups end without a comma, so each use supplies its own.
#define QN_HDMI_INTERRUPT_SETUP                                                                    \
    {kIo, 0x40, 0xE1}, {kIo, 0x64, 0xFF}, {kIo, 0x69, 0x01}, {kIo, 0x7D, 0xFF}, {kIo, 0x82, 0x01}, \
    {                                                                                              \
        kIo, 0x87, 0x28                                                                            \
    }

// Rows shared by both variants between the placement and the interrupt set-up: input port,
// output format, clock recovery, packet detection and audio defaults.
#define QN_HDMI_COMMON_SETUP                                                                       \
    {kIo, 0x00, 0x08}, {kIo, 0x01, 0x06}, {kIo, 0x02, 0xF5}, {kIo, 0x03, 0x80}, {kIo, 0x04, 0x62}, \
        {kIo, 0x05, 0x28}, {kIo, 0x06, 0xA6}, {kIo, 0x0B, 0x44}, {kIo, 0x0C, 0x42},                \
        {kIo, 0x14, 0x7F}, {kIo, 0x15, 0x80}, {kIo, 0x19, 0x83}, {kIo, 0x33, 0x40},                \
        {kIo, 0xDD, 0x00}, {kIo, 0xE7, 0x00}, {kIo, 0xDB, 0x5F}, {kCec, 0x2A, 0x3E},               \
        {kPll, 0xC3, 0x00}, {kPll, 0xCF, 0x00}, {kRepeater, 0x40, 0x83}, {kRepeater, 0x77, 0x00},  \
        {kHdmi, 0x01, 0x00}, {kHdmi, 0x02, 0x03}, {kHdmi, 0x03, 0x98}, {kHdmi, 0x10, 0xA5},        \
        {kHdmi, 0x1B, 0x18}, {kHdmi, 0x3D, 0x10}, {kHdmi, 0x4C, 0x44}, {kHdmi, 0x57, 0xDA},        \
        {kHdmi, 0x58, 0x01}, {kHdmi, 0x6C, 0x01}, {kHdmi, 0x75, 0x10}, {kHdmi, 0x85, 0x1F},        \
        {kHdmi, 0x86, 0x9B}, {kHdmi, 0x8D, 0x04}, {kHdmi, 0x8E, 0x1E}, {kHdmi, 0x90, 0xFF},        \
        {kHdmi, 0x91, 0x01}, {kHdmi, 0x93, 0x88}, {kHdmi, 0x94, 0x2E}, {kHdmi, 0x96, 0x01},        \
        {kIo, 0x1A, 0x80}, {kIo, 0x20, 0xF8}, {kCec, 0x2B, 0x40}, {                                \
        kHdmi, 0x48, 0x40                                                                          \
    }

// Row order is write order: the maps must be placed before rows that address them. In the
// placement rows the value is itself a map address, so a chip with another placement needs that
// value translated as well as the row's address.
constexpr ChipRegisterWrite kInitA[] = {
    QN_HDMI_PLACE_MAPS,
    QN_HDMI_COMMON_SETUP,
    {kHdmi, 0x9D, 0x02},
    QN_HDMI_INTERRUPT_SETUP,
};

// The later revision needs its DDC pads and clock-detect filter set as well.
constexpr ChipRegisterWrite kInitB[] = {
    QN_HDMI_PLACE_MAPS,  QN_HDMI_COMMON_SETUP, {kHdmi, 0x9D, 0x03},
    {kHdmi, 0xC0, 0x03}, {kHdmi, 0xC1, 0x80},  QN_HDMI_INTERRUPT_SETUP,
};

#undef QN_HDMI_PLACE_MAPS
#undef QN_HDMI_INTERRUPT_SETUP
#undef QN_HDMI_COMMON_SETUP

// Catches a row lost or added by accident: 7 placement rows, 45 common, 1 for this variant and 6
// interrupt rows make 59.
static_assert(sizeof(kInitA) / sizeof(kInitA[0]) == 59);
// The same 58 shared rows plus 3 of its own.
static_assert(sizeof(kInitB) / sizeof(kInitB[0]) == 61);

// Rows every tuning table writes, after its equaliser rows.
#define QN_HDMI_TUNING_COMMON                                                                 \
    {kHdmi, 0x3E, 0x69}, {kHdmi, 0x3F, 0x46}, {kHdmi, 0x4E, 0x3B}, {kHdmi, 0x4F, 0x08},       \
        {kHdmi, 0x57, 0xDA}, {kHdmi, 0x58, 0x01}, {kHdmi, 0x6C, 0x01}, {kHdmi, 0x8D, 0x04},   \
        {kHdmi, 0x8E, 0x1E}, {kHdmi, 0x93, 0x88}, {kHdmi, 0x94, 0x2E}, {kHdmi, 0x96, 0x01},   \
        {kHdmi, 0x9D, 0x02}, {kHdmi, 0xC0, 0x03}, {kHdmi, 0xC1, 0x80}, {kHdmi, 0xC2, 0x00},   \
        {kHdmi, 0xC3, 0x20}, {kHdmi, 0xC4, 0x00}, {kHdmi, 0xC5, 0x07}, {kHdmi, 0xC6, 0x00}, { \
        kHdmi, 0xC7, 0x40                                                                     \
    }

// Registers 0x10, 0x3D and 0x85 get the same values as at initialisation, which undoes what a
// higher range wrote to them; only 0x1B goes below its initial 0x18.
constexpr ChipRegisterWrite kTuningLow[] = {
    {kHdmi, 0x10, 0xA5}, {kHdmi, 0x1B, 0x08},   {kHdmi, 0x3D, 0x10},
    {kHdmi, 0x85, 0x1F}, QN_HDMI_TUNING_COMMON,
};
// The middle range leaves register 0x85 at the value the initialisation set.
constexpr ChipRegisterWrite kTuningMiddle[] = {
    {kHdmi, 0x10, 0xA5},
    {kHdmi, 0x1B, 0x18},
    {kHdmi, 0x3D, 0x30},
    QN_HDMI_TUNING_COMMON,
};
// The one range that moves register 0x10 off 0xA5 and 0x85 off 0x1F.
constexpr ChipRegisterWrite kTuningHigh[] = {
    {kHdmi, 0x10, 0x25}, {kHdmi, 0x1B, 0x28},   {kHdmi, 0x3D, 0x50},
    {kHdmi, 0x85, 0x10}, QN_HDMI_TUNING_COMMON,
};

#undef QN_HDMI_TUNING_COMMON

// The common tail has 21 rows, and each table adds its own in front: 4 here, 3 in the middle table
// and 4 in the high one.
static_assert(sizeof(kTuningLow) / sizeof(kTuningLow[0]) == 25);
static_assert(sizeof(kTuningMiddle) / sizeof(kTuningMiddle[0]) == 24);
static_assert(sizeof(kTuningHigh) / sizeof(kTuningHigh[0]) == 25);

// The array's length is deduced from its type, so the count cannot drift from the rows. Only the
// pointer is kept, so the argument must outlive the result, as the arrays above do.
template <ULONG N>
constexpr ChipRegisterTable TableOf(const ChipRegisterWrite (&writes)[N]) {
    return {writes, N};
}

}  // namespace

ChipRegisterTable HdmiInitTableA() {
    return TableOf(kInitA);
}

ChipRegisterTable HdmiInitTableB() {
    return TableOf(kInitB);
}

ChipRegisterTable HdmiTuningTable(ULONG tmdsKhz) {
    // The clock is in whole kHz, so 74000 is the first value of the middle range and 225000 the
    // last. For example, 74250 and 148500 kHz both take the middle table, and a clock of 0 takes
    // the low one.
    if (tmdsKhz <= 73999)
        return TableOf(kTuningLow);
    if (tmdsKhz > 225000)
        return TableOf(kTuningHigh);
    return TableOf(kTuningMiddle);
}

UCHAR PlacedAddress(const ChipMaps& maps, UCHAR standard) {
    // Left is the address the tables use, right the one this chip answers at. The standard
    // addresses are all different, so at most one pair matches. With the receiver pair's second
    // chip 0x68 becomes 0x6A; with its first chip only 0x98 changes, to 0x9A.
    const UCHAR pairs[][2] = {{kStandardChipMaps.io, maps.io},
                              {kStandardChipMaps.hdmi, maps.hdmi},
                              {kStandardChipMaps.repeater, maps.repeater},
                              {kStandardChipMaps.edid, maps.edid},
                              {kStandardChipMaps.infoFrame, maps.infoFrame},
                              {kStandardChipMaps.measurement, maps.measurement},
                              {kStandardChipMaps.pll, maps.pll},
                              {kStandardChipMaps.cec, maps.cec}};
    for (const auto& pair : pairs) {
        if (pair[0] == standard)
            return pair[1];
    }
    return standard;
}
