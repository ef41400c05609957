#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "driver/input/timing/timing_table.h"
#include "timing_golden.h"

namespace qn::test {
namespace {

// How a table entry departs from the reference timing it comes from.
using Adjustment = void (*)(TimingRecord&);

// Storage rule: formats sent with mandatory pixel repetition are kept without it.
void RemoveRepetition(TimingRecord& t) {
    t.pixelClock /= 2;
    t.hActive /= 2;
    t.hFrontPorch /= 2;
    t.hSyncWidth /= 2;
    t.hBackPorch /= 2;
}

constexpr Adjustment kRepeated = RemoveRepetition;
// Storage rule: the 263-, 313- and 314-line variants add their lines to the front porch.
constexpr Adjustment kRepeatedPlusOneLine = [](TimingRecord& t) {
    RemoveRepetition(t);
    t.vFrontPorch += 1;
};
constexpr Adjustment kRepeatedPlusTwoLines = [](TimingRecord& t) {
    RemoveRepetition(t);
    t.vFrontPorch += 2;
};
// The legacy entries keep the values of the PC modes as they are built: the reference gives the
// two IBM text modes each other's vertical porches, a V positive sync to the 87.85 Hz one and
// round clocks (28.32 MHz for the 28.322 MHz dot clock, 57.284 MHz for the Apple 57.28 MHz one).
constexpr Adjustment kIbmTextMode70 = [](TimingRecord& t) {
    t.pixelClock = 28322000;
    t.vFrontPorch = 12;
    t.vBackPorch = 35;
};
constexpr Adjustment kIbmTextMode88 = [](TimingRecord& t) {
    t.vFrontPorch = 21;
    t.vBackPorch = 26;
    t.vPolarity = 0;
};
constexpr Adjustment kApple832x624 = [](TimingRecord& t) { t.pixelClock = 57280000; };

struct Expected {
    const char* kind;  // the reference timing; null for entries the reference does not know
    const char* key;
    TimingType type;
    Adjustment adjust;
};

// The table in search order: legacy, DMT, CTA-861.
const Expected kExpected[] = {
    {"est", "0x23.3", kTimingLegacy, nullptr},         // 640x480 at 72.81
    {"est", "0x23.7", kTimingLegacy, kIbmTextMode70},  // 720x400 at 70.09
    {"est", "0x23.6", kTimingLegacy, kIbmTextMode88},  // 720x400 at 87.85
    {nullptr, nullptr, kTimingLegacy, nullptr},        // 720x350 at 70.09
    {"est", "0x23.4", kTimingLegacy, nullptr},         // 640x480 at 66.67
    {"est", "0x24.5", kTimingLegacy, kApple832x624},   // 832x624 at 74.55
    {nullptr, nullptr, kTimingLegacy, nullptr},        // 640x350 at 70.09
    {nullptr, nullptr, kTimingLegacy, nullptr},        // 640x400 at 70.09
    {nullptr, nullptr, kTimingLegacy, nullptr},        // 720x480 at 59.94
    {"est", "0x23.5", kTimingLegacy, nullptr},         // 640x480 at 59.94
    {"dmt", "0x01", kTimingDmt, nullptr},
    {"dmt", "0x02", kTimingDmt, nullptr},
    {"dmt", "0x03", kTimingDmt, nullptr},
    {"dmt", "0x04", kTimingDmt, nullptr},
    {nullptr, nullptr, kTimingDmt, nullptr},  // 640x480 at 75, not a DMT timing
    {"dmt", "0x06", kTimingDmt, nullptr},
    {"dmt", "0x07", kTimingDmt, nullptr},
    {"dmt", "0x08", kTimingDmt, nullptr},
    {"dmt", "0x09", kTimingDmt, nullptr},
    {"dmt", "0x0a", kTimingDmt, nullptr},
    {"dmt", "0x0b", kTimingDmt, nullptr},
    {"dmt", "0x0c", kTimingDmt, nullptr},
    {"dmt", "0x0d", kTimingDmt, nullptr},
    {"dmt", "0x0e", kTimingDmt, nullptr},
    {"dmt", "0x0f", kTimingDmt, nullptr},
    {"dmt", "0x10", kTimingDmt, nullptr},
    {"dmt", "0x11", kTimingDmt, nullptr},
    {"dmt", "0x12", kTimingDmt, nullptr},
    {"dmt", "0x13", kTimingDmt, nullptr},
    {"dmt", "0x14", kTimingDmt, nullptr},
    {"dmt", "0x15", kTimingDmt, nullptr},
    {"dmt", "0x16", kTimingDmt, nullptr},
    {"dmt", "0x17", kTimingDmt, nullptr},
    {"dmt", "0x18", kTimingDmt, nullptr},
    {"dmt", "0x19", kTimingDmt, nullptr},
    {"dmt", "0x1a", kTimingDmt, nullptr},
    {"dmt", "0x1b", kTimingDmt, nullptr},
    {"dmt", "0x1c", kTimingDmt, nullptr},
    {"dmt", "0x1d", kTimingDmt, nullptr},
    {"dmt", "0x1e", kTimingDmt, nullptr},
    {"dmt", "0x1f", kTimingDmt, nullptr},
    {"dmt", "0x20", kTimingDmt, nullptr},
    {"dmt", "0x21", kTimingDmt, nullptr},
    {"dmt", "0x22", kTimingDmt, nullptr},
    {"dmt", "0x23", kTimingDmt, nullptr},
    {"dmt", "0x24", kTimingDmt, nullptr},
    {"dmt", "0x25", kTimingDmt, nullptr},
    {"dmt", "0x26", kTimingDmt, nullptr},
    {"dmt", "0x27", kTimingDmt, nullptr},
    {"dmt", "0x28", kTimingDmt, nullptr},
    {"dmt", "0x29", kTimingDmt, nullptr},
    {"dmt", "0x2a", kTimingDmt, nullptr},
    {"dmt", "0x2b", kTimingDmt, nullptr},
    {"dmt", "0x2c", kTimingDmt, nullptr},
    {"dmt", "0x2d", kTimingDmt, nullptr},
    {"dmt", "0x2e", kTimingDmt, nullptr},
    {"dmt", "0x2f", kTimingDmt, nullptr},
    {"dmt", "0x30", kTimingDmt, nullptr},
    {"dmt", "0x31", kTimingDmt, nullptr},
    {"dmt", "0x32", kTimingDmt, nullptr},
    {"dmt", "0x33", kTimingDmt, nullptr},
    {"dmt", "0x34", kTimingDmt, nullptr},
    {"dmt", "0x35", kTimingDmt, nullptr},
    {"dmt", "0x36", kTimingDmt, nullptr},
    {"dmt", "0x37", kTimingDmt, nullptr},
    {"dmt", "0x38", kTimingDmt, nullptr},
    {"dmt", "0x39", kTimingDmt, nullptr},
    {"dmt", "0x3a", kTimingDmt, nullptr},
    {"dmt", "0x3b", kTimingDmt, nullptr},
    {"dmt", "0x3c", kTimingDmt, nullptr},
    {"dmt", "0x3d", kTimingDmt, nullptr},
    {"dmt", "0x3e", kTimingDmt, nullptr},
    {"dmt", "0x3f", kTimingDmt, nullptr},
    {"dmt", "0x40", kTimingDmt, nullptr},
    {"dmt", "0x41", kTimingDmt, nullptr},
    {"dmt", "0x42", kTimingDmt, nullptr},
    {"dmt", "0x43", kTimingDmt, nullptr},
    {"dmt", "0x44", kTimingDmt, nullptr},
    {"dmt", "0x45", kTimingDmt, nullptr},
    {"dmt", "0x46", kTimingDmt, nullptr},
    {"dmt", "0x47", kTimingDmt, nullptr},
    {"dmt", "0x48", kTimingDmt, nullptr},
    {"dmt", "0x49", kTimingDmt, nullptr},
    {"dmt", "0x4a", kTimingDmt, nullptr},
    {"dmt", "0x4b", kTimingDmt, nullptr},
    {"dmt", "0x4c", kTimingDmt, nullptr},
    {"dmt", "0x4d", kTimingDmt, nullptr},
    {"dmt", "0x4e", kTimingDmt, nullptr},
    {"dmt", "0x4f", kTimingDmt, nullptr},
    {"dmt", "0x50", kTimingDmt, nullptr},
    {"vic", "1", kTimingCea, nullptr},
    {"vic", "2", kTimingCea, nullptr},
    {"vic", "4", kTimingCea, nullptr},
    {"vic", "5", kTimingCea, nullptr},
    {"vic", "6", kTimingCea, kRepeated},
    {"vic", "8", kTimingCea, kRepeated},
    {"vic", "8", kTimingCea, kRepeatedPlusOneLine},
    {"vic", "16", kTimingCea, nullptr},
    {"vic", "17", kTimingCea, nullptr},
    {"vic", "19", kTimingCea, nullptr},
    {"vic", "20", kTimingCea, nullptr},
    {"vic", "21", kTimingCea, kRepeated},
    {"vic", "23", kTimingCea, kRepeated},
    {"vic", "23", kTimingCea, kRepeatedPlusOneLine},
    {"vic", "23", kTimingCea, kRepeatedPlusTwoLines},
    {"vic", "31", kTimingCea, nullptr},
    {"vic", "32", kTimingCea, nullptr},
    {"vic", "33", kTimingCea, nullptr},
    {"vic", "34", kTimingCea, nullptr},
    {"vic", "39", kTimingCea, nullptr},
    {"vic", "40", kTimingCea, nullptr},
    {"vic", "41", kTimingCea, nullptr},
    {"vic", "42", kTimingCea, nullptr},
    {"vic", "44", kTimingCea, kRepeated},
    {"vic", "46", kTimingCea, nullptr},
    {"vic", "47", kTimingCea, nullptr},
    {"vic", "48", kTimingCea, nullptr},
    {"vic", "50", kTimingCea, kRepeated},
    {"vic", "52", kTimingCea, nullptr},
    {"vic", "54", kTimingCea, kRepeated},
    {"vic", "56", kTimingCea, nullptr},
    {"vic", "58", kTimingCea, kRepeated},
    {"vic", "60", kTimingCea, nullptr},
    {"vic", "61", kTimingCea, nullptr},
    {"vic", "62", kTimingCea, nullptr},
    {"vic", "63", kTimingCea, nullptr},
    {"vic", "64", kTimingCea, nullptr},
    {"vic", "79", kTimingCea, nullptr},
    {"vic", "80", kTimingCea, nullptr},
    {"vic", "81", kTimingCea, nullptr},
    {"vic", "82", kTimingCea, nullptr},
    {"vic", "83", kTimingCea, nullptr},
    {"vic", "84", kTimingCea, nullptr},
    {"vic", "85", kTimingCea, nullptr},
    {"vic", "86", kTimingCea, nullptr},
    {"vic", "87", kTimingCea, nullptr},
    {"vic", "88", kTimingCea, nullptr},
    {"vic", "89", kTimingCea, nullptr},
    {"vic", "90", kTimingCea, nullptr},
    {"vic", "91", kTimingCea, nullptr},
    {"vic", "92", kTimingCea, nullptr},
    {"vic", "93", kTimingCea, nullptr},
    {"vic", "94", kTimingCea, nullptr},
    {"vic", "95", kTimingCea, nullptr},
    {"vic", "96", kTimingCea, nullptr},
    {"vic", "97", kTimingCea, nullptr},
    {"vic", "98", kTimingCea, nullptr},
    {"vic", "99", kTimingCea, nullptr},
    {"vic", "100", kTimingCea, nullptr},
    {"vic", "101", kTimingCea, nullptr},
    {"vic", "102", kTimingCea, nullptr},
};

TEST(BuiltInTimingTable, HoldsTheReferenceTimingsInSearchOrder) {
    ASSERT_EQ(std::size(kExpected), kBuiltInTimingCount);
    for (ULONG i = 0; i < kBuiltInTimingCount; ++i) {
        const Expected& e = kExpected[i];
        SCOPED_TRACE("entry " + std::to_string(i) +
                     (e.kind ? std::string(" ") + e.kind + " " + e.key : ""));
        EXPECT_EQ(kBuiltInTimings[i].type, e.type);
        EXPECT_EQ(kBuiltInTimings[i].syncTypes, kSyncAny);
        if (e.kind == nullptr)
            continue;  // see EntriesRunAtTheRateTheyAreKnownBy
        TimingRecord want = AsRecord(Golden(e.kind, e.key), e.type);
        if (e.adjust != nullptr)
            e.adjust(want);
        EXPECT_EQ(Describe(kBuiltInTimings[i]), Describe(want));
    }
}

// The frame of an interlaced entry is two fields plus the line their halves make up, as in the
// reference; 1920x1080i at 50 with 1250 lines has two equal fields of 625 lines, which the record
// counts as 1251, the count the analog front end measures for such a signal.
TEST(BuiltInTimingTable, InterlacedEntriesHaveTheReferenceLineCount) {
    int interlaced = 0;
    for (ULONG i = 0; i < kBuiltInTimingCount; ++i) {
        const Expected& e = kExpected[i];
        if (!kBuiltInTimings[i].interlaced || e.kind == nullptr)
            continue;
        ++interlaced;
        const GoldenTiming& g = Golden(e.kind, e.key);
        const int extra = std::string(e.key) == "39" ? 1 : 0;
        EXPECT_EQ(LinesPerFrame(kBuiltInTimings[i]), ULONG(g.FrameLines() + extra))
            << e.kind << " " << e.key;
    }
    EXPECT_GT(interlaced, 0);
}

// The entries the reference does not know, and the legacy modes, run at the rate they are known
// by.
TEST(BuiltInTimingTable, EntriesRunAtTheRateTheyAreKnownBy) {
    struct KnownRate {
        ULONG index;
        double hz;
    };
    const KnownRate kRates[] = {
        {0, 72.81}, {1, 70.09}, {2, 87.85}, {3, 70.09}, {4, 66.67}, {5, 74.55},
        {6, 70.09}, {7, 70.09}, {8, 59.94}, {9, 59.94}, {14, 75.0},
    };
    for (const KnownRate& r : kRates) {
        const TimingRecord& t = kBuiltInTimings[r.index];
        const double hz = double(t.pixelClock) / (double(HTotal(t)) * LinesPerFrame(t));
        EXPECT_NEAR(hz, r.hz, 0.005) << "entry " << r.index;
    }
}

}  // namespace
}  // namespace qn::test
