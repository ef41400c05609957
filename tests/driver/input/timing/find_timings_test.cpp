#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/input/analog/find_timings.h"
#include "driver/input/timing/timing_generators.h"
#include "driver/input/timing/timing_table.h"
#include "timing_golden.h"

namespace qn::test {
namespace {

// Built-in entries the cases use, by their place in the table.
constexpr ULONG k720x400At70 = 1;
constexpr ULONG k720x350At70 = 3;
constexpr ULONG k640x350At70 = 6;
constexpr ULONG k640x400At70 = 7;
constexpr ULONG k720x480At60Legacy = 8;
constexpr ULONG k640x480At60Legacy = 9;
constexpr ULONG k640x480At60Dmt = 13;
constexpr ULONG k1280x768At60ReducedBlanking = 31;
constexpr ULONG k640x480At60Cea = 90;
constexpr ULONG k1080i60 = 93;
constexpr ULONG k1080p60 = 97;
constexpr ULONG k1080i50With1250Lines = 109;

const TimingRecord& Entry(ULONG index) {
    return kBuiltInTimings[index];
}

// What the analog front end measures of a source sending `t`; `durationScale` makes its frames
// longer or shorter than the timing's.
SyncMeasurement Measure(const TimingRecord& t, UCHAR syncType, double durationScale = 1.0) {
    SyncMeasurement m{};
    m.syncType = syncType;
    m.hPolarity = t.hPolarity;
    m.vPolarity = t.vPolarity;
    m.interlaced = t.interlaced;
    m.frameDuration = static_cast<ULONG>(
        std::llround(double(HTotal(t)) * LinesPerFrame(t) * 1e7 / t.pixelClock * durationScale));
    m.vSyncWidth = t.vSyncWidth;
    m.totalLines = static_cast<USHORT>(LinesPerFrame(t));
    return m;
}

// The same source measured with `lines` lines per frame.
SyncMeasurement WithLines(const TimingRecord& t, UCHAR syncType, USHORT lines) {
    SyncMeasurement m = Measure(t, syncType);
    m.totalLines = lines;
    return m;
}

std::string Describe(const std::vector<TimingRecord>& list) {
    std::string text;
    for (const TimingRecord& t : list)
        text += "\n  " + qn::test::Describe(t);
    return text;
}

std::vector<TimingRecord> Find(const SyncMeasurement& m,
                               const std::vector<CustomResolution>& custom = {}) {
    TimingCandidateList list;
    EXPECT_EQ(FindTimings(m, custom.data(), static_cast<ULONG>(custom.size()), list),
              STATUS_SUCCESS);
    return std::vector<TimingRecord>(list.Records(), list.Records() + list.Count());
}

TimingRecord Gtf(const SyncMeasurement& m, LONG width, LONG height) {
    TimingRecord t;
    EXPECT_EQ(GenerateGtf(width, height, RefreshFromFrameDuration(m.frameDuration),
                          m.interlaced != 0, false, t),
              STATUS_SUCCESS);
    return t;
}

TimingRecord Cvt(const SyncMeasurement& m, LONG width, LONG height) {
    TimingRecord t;
    EXPECT_EQ(GenerateCvt(width, height, RefreshFromFrameDuration(m.frameDuration),
                          m.interlaced != 0, false, false, t),
              STATUS_SUCCESS);
    return t;
}

TEST(FindTimings, TakesTableEntriesInSearchOrderWithTheMeasuredPolaritiesFirst) {
    // The 449-line PC modes at 31.47 kHz: four legacy entries that differ only in what lies
    // outside the sync pulses and in polarity.
    const TimingRecord& mode350 = Entry(k640x350At70);  // H positive, V negative
    SyncMeasurement negativePositive = Measure(mode350, kSyncSeparate);
    negativePositive.hPolarity = 0;
    negativePositive.vPolarity = 1;
    struct Case {
        const char* name;
        SyncMeasurement m;
        std::vector<ULONG> want;
    };
    const Case kCases[] = {
        {"separate H+ V-: pass 1 takes the entry with these polarities, pass 2 the others",
         Measure(mode350, kSyncSeparate),
         {k640x350At70, k720x400At70, k720x350At70, k640x400At70}},
        {"separate H- V+",
         negativePositive,
         {k720x400At70, k640x400At70, k720x350At70, k640x350At70}},
        {"composite sync has no polarity to check",
         Measure(mode350, kSyncComposite),
         {k720x400At70, k720x350At70, k640x350At70, k640x400At70}},
        {"records that differ only in their type are all kept",
         Measure(Entry(k640x480At60Legacy), kSyncComposite),
         {k720x480At60Legacy, k640x480At60Legacy, k640x480At60Dmt, k640x480At60Cea}},
        {"1080p60 finds its CTA-861 entry and nothing else",
         Measure(Entry(k1080p60), 1),
         {k1080p60}},
        {"1080i at 50 with two 625-line fields, measured as 1251 lines",
         Measure(Entry(k1080i50With1250Lines), kSyncSeparate),
         {k1080i50With1250Lines}},
    };
    for (const Case& c : kCases) {
        std::vector<TimingRecord> want;
        for (ULONG index : c.want)
            want.push_back(Entry(index));
        EXPECT_EQ(Describe(Find(c.m)), Describe(want)) << c.name;
    }
}

TEST(FindTimings, InterlacedSignalsMatchInterlacedTimings) {
    // 1080i60 (H+ V+): pass 1 finds the CTA-861 entry; pass 2, without the polarity check, adds
    // the CVT timing for 1920x1080 interlaced, whose fields have the same 562 lines and 5-line
    // V sync.
    const SyncMeasurement m = Measure(Entry(k1080i60), kSyncSeparate);
    const std::vector<TimingRecord> found = Find(m);
    EXPECT_EQ(Describe(found), Describe({Entry(k1080i60), Cvt(m, 1920, 1080)}));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].vActive, 540);
    EXPECT_EQ(LinesPerFrame(found[1]), 1125u);
}

TEST(FindTimings, WidensTolerancesPassByPassWhileNothingIsFound) {
    const TimingRecord& p1080 = Entry(k1080p60);
    // At the measured 59.99 Hz, 1920x1087 gives a GTF timing of 1125 lines with a 3-line V sync
    // and a CVT one of 1128 lines with a 10-line V sync (no standard aspect ratio).
    const std::vector<CustomResolution> near1080 = {{1920, 1087}};

    // One line more than the entry: pass 3 (1 line off in each) finds the entry alone.
    const SyncMeasurement oneMore = WithLines(p1080, kSyncComposite, 1126);
    EXPECT_EQ(Describe(Find(oneMore, near1080)), Describe({p1080}));
    // Two lines more: pass 4 (2 lines off, V sync 10 lines off) takes the generated ones too.
    const SyncMeasurement twoMore = WithLines(p1080, kSyncComposite, 1127);
    EXPECT_EQ(Describe(Find(twoMore, near1080)),
              Describe({Gtf(twoMore, 1920, 1087), Cvt(twoMore, 1920, 1087), p1080}));
    // Three lines more: nothing.
    const SyncMeasurement threeMore = WithLines(p1080, kSyncComposite, 1128);
    EXPECT_EQ(Describe(Find(threeMore)), Describe({MakeFailsafe(threeMore)}));
    // Found in pass 2, which ends the search: the CVT timing of 1920x1083 has 1124 lines, one
    // off, which pass 3 would have taken.
    const SyncMeasurement exact = Measure(p1080, kSyncComposite);
    EXPECT_EQ(Describe(Find(exact, {{1920, 1083}})), Describe({p1080}));
}

TEST(FindTimings, AllowsTwoPercentOfPixelClock) {
    const TimingRecord& p1080 = Entry(k1080p60);
    struct Case {
        double durationScale;
        bool findsEntry;  // else the Failsafe timing
    };
    const Case kCases[] = {
        {1.005, true}, {0.985, true}, {1.015, true}, {1.025, false}, {0.975, false}};
    for (const Case& c : kCases) {
        const SyncMeasurement m = Measure(p1080, kSyncSeparate, c.durationScale);
        const std::vector<TimingRecord> want = {c.findsEntry ? p1080 : MakeFailsafe(m)};
        EXPECT_EQ(Describe(Find(m)), Describe(want)) << "duration x " << c.durationScale;
    }
}

TEST(FindTimings, GeneratesTimingsForTheCustomResolutionsFirst) {
    const TimingRecord& p1080 = Entry(k1080p60);
    // CVT for 1920x1084 at the measured 59.99 Hz has 1125 lines and a 16:9 V sync of 5 lines,
    // like 1080p60: it matches on those two, whatever its clock.
    const SyncMeasurement composite = Measure(p1080, kSyncComposite);
    EXPECT_EQ(Describe(Find(composite, {{1920, 1084}})),
              Describe({Cvt(composite, 1920, 1084), p1080}));
    // With separate H+ V+ sync, pass 1 skips CVT (H- V+); pass 2 adds it after the entry.
    const SyncMeasurement separate = Measure(p1080, kSyncSeparate);
    EXPECT_EQ(Describe(Find(separate, {{1920, 1084}})),
              Describe({p1080, Cvt(separate, 1920, 1084)}));
    // A reduced-blanking source (H+ V-) passes the polarity check of reduced blanking in pass 1:
    // the custom 1280x768 comes before the DMT entry, and the built-in 1280x768 gives the same
    // record again.
    const TimingRecord& reduced = Entry(k1280x768At60ReducedBlanking);
    const SyncMeasurement rb = Measure(reduced, kSyncSeparate);
    TimingRecord generated;
    ASSERT_EQ(GenerateCvt(1280, 768, RefreshFromFrameDuration(rb.frameDuration), false, true, false,
                          generated),
              STATUS_SUCCESS);
    EXPECT_EQ(Describe(Find(rb, {{1280, 768}})), Describe({generated, reduced}));
}

TEST(FindTimings, MatchesAGeneratedTimingForASizeWithoutATableEntry) {
    // A 1366x768 CVT source: the active width is cut to 1360, which makes the built-in 1360x768
    // give the very same record; it is listed once.
    TimingRecord source;
    ASSERT_EQ(GenerateCvt(1366, 768, 60, false, false, false, source), STATUS_SUCCESS);
    const SyncMeasurement m = Measure(source, kSyncSeparate);
    const std::vector<TimingRecord> found = Find(m);
    EXPECT_EQ(Describe(found), Describe({Cvt(m, 1366, 768)}));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].hActive, 1360);

    // The same lines with a 10-line V sync: the sizes whose CVT aspect ratio is no standard one.
    SyncMeasurement otherSync = m;
    otherSync.vSyncWidth = 10;
    EXPECT_EQ(Describe(Find(otherSync)),
              Describe({Cvt(otherSync, 1368, 768), Cvt(otherSync, 3072, 768)}));
}

TEST(FindTimings, KeepsEightCandidatesEachOnce) {
    // GTF's line count depends only on the height and rate, so every 480-line size matches a
    // 480-line GTF source.
    TimingRecord source;
    ASSERT_EQ(GenerateGtf(640, 480, 60, false, false, source), STATUS_SUCCESS);
    const SyncMeasurement m = Measure(source, kSyncComposite);

    std::vector<CustomResolution> ten;
    std::vector<TimingRecord> firstEight;
    for (LONG i = 0; i < 10; ++i) {
        ten.push_back({640 + 8 * i, 480});
        if (i < 8)
            firstEight.push_back(Gtf(m, 640 + 8 * i, 480));
    }
    EXPECT_EQ(Describe(Find(m, ten)), Describe(firstEight));

    // Repeated sizes, and the built-in 640x480 after the same custom one, add nothing.
    EXPECT_EQ(Describe(Find(m, {{640, 480}, {640, 480}, {648, 480}, {640, 480}})),
              Describe({Gtf(m, 640, 480), Gtf(m, 648, 480), Gtf(m, 720, 480), Gtf(m, 800, 480),
                        Gtf(m, 848, 480)}));
}

TEST(FindTimings, FallsBackToTheFailsafeTiming) {
    struct Case {
        const char* name;
        SyncMeasurement m;
    };
    const Case kCases[] = {
        {"1000 lines at 37 Hz", {kSyncSeparate, 1, 1, 0, 270270, 25, 1000}},
        {"a duration too short for any rate", {kSyncSeparate, 0, 1, 0, 1, 3, 525}},
        {"no lines", {kSyncEmbedded, 0, 0, 0, 166667, 5, 0}},
        {"interlaced", {kSyncComposite, 0, 0, 1, 400000, 40, 901}},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Describe(Find(c.m)), Describe({MakeFailsafe(c.m)})) << c.name;
    }
}

TEST(FindTimings, RefusesMeasurementsItCannotSearch) {
    const SyncMeasurement good = Measure(Entry(k1080p60), kSyncSeparate);
    const CustomResolution custom[] = {{1920, 1080}};
    struct Case {
        const char* name;
        SyncMeasurement m;
        const CustomResolution* custom;
        ULONG count;
    };
    SyncMeasurement zeroDuration = good;
    zeroDuration.frameDuration = 0;
    SyncMeasurement noSync = good;
    noSync.syncType = 0;
    SyncMeasurement twoSyncTypes = good;
    twoSyncTypes.syncType = kSyncSeparate | kSyncComposite;
    SyncMeasurement unknownSync = good;
    unknownSync.syncType = 8;
    const Case kCases[] = {
        {"zero frame duration", zeroDuration, custom, 1},
        {"no sync", noSync, nullptr, 0},
        {"two sync types at once", twoSyncTypes, nullptr, 0},
        {"unknown sync type", unknownSync, nullptr, 0},
        {"custom resolutions counted but missing", good, nullptr, 1},
    };
    for (const Case& c : kCases) {
        TimingCandidateList list;
        ASSERT_EQ(FindTimings(good, nullptr, 0, list), STATUS_SUCCESS);  // leaves one behind
        EXPECT_EQ(FindTimings(c.m, c.custom, c.count, list), STATUS_INVALID_PARAMETER) << c.name;
        EXPECT_EQ(list.Count(), 0u) << c.name;
    }
}

}  // namespace
}  // namespace qn::test
