/*
 * Collects the timings that could have produced a sync measurement. FindTimings runs SearchPass
 * with looser criteria each time; a pass tries the caller's resolutions through the three
 * generators, then the built-in table, then the built-in resolutions, and stops adding once the
 * list is full. The measured frame duration serves twice: as the refresh rate handed to the
 * generators and as the source of the pixel clock that table entries are compared with.
 */
#include "driver/input/analog/find_timings.h"

#include <cstdint>

#include "driver/input/timing/timing_generators.h"
#include "driver/input/timing/timing_table.h"

namespace {

// Limits of one pass. The clock tolerance applies to table entries only: generated timings are
// made for the measured refresh rate, so they are checked by V sync width and line count alone.
struct MatchCriteria {
    bool polarityCheck;
    ULONG totalLinesTolerance;
    ULONG vSyncTolerance;
    ULONG clockTolerancePercent;
};

bool Positive(UCHAR polarity) {
    return polarity != 0;
}

ULONG Distance(ULONG a, ULONG b) {
    return a > b ? a - b : b - a;
}

bool TableEntryMatches(const TimingRecord& entry, const SyncMeasurement& m,
                       const MatchCriteria& c) {
    // An entry's syncTypes is a bit mask of the sync kinds it may arrive with; the measurement
    // carries a single one.
    if ((entry.syncTypes & m.syncType) == 0)
        return false;
    if ((entry.interlaced != 0) != (m.interlaced != 0))
        return false;
    if (c.polarityCheck && m.syncType == kSyncSeparate &&
        (Positive(entry.hPolarity) != Positive(m.hPolarity) ||
         Positive(entry.vPolarity) != Positive(m.vPolarity))) {
        return false;
    }
    if (Distance(m.vSyncWidth, entry.vSyncWidth) > c.vSyncTolerance)
        return false;
    if (Distance(m.totalLines, LinesPerFrame(entry)) > c.totalLinesTolerance)
        return false;
    // The pixel clock the measured line count and frame duration imply for this line length.
    const uint64_t implied = uint64_t{m.totalLines} * HTotal(entry) * 10'000'000u / m.frameDuration;
    const uint64_t clock = entry.pixelClock;
    const uint64_t difference = implied > clock ? implied - clock : clock - implied;
    if (difference > clock)
        return false;  // far off; keeps the product below in range
    // Multiplied out to avoid a rounding division. For a 148500000 Hz entry of 2200 x 1125 and a
    // measured duration of 166667, the implied clock is 148499703; the difference of 297 is far
    // inside the 1485000 Hz that 1 percent allows.
    return difference * 100 <= uint64_t{c.clockTolerancePercent} * clock;
}

void SearchTable(const SyncMeasurement& m, const MatchCriteria& c, TimingCandidateList& list) {
    for (const TimingRecord& entry : kBuiltInTimings) {
        if (list.Full())
            return;
        if (TableEntryMatches(entry, m, c))
            list.Append(entry);
    }
}

enum class Generator { kGtf, kCvt, kCvtReducedBlanking };

// With the polarity check on, a separate-sync signal is searched only among the generated
// timings with its polarities: H negative, V positive for GTF and CVT, the reverse for reduced
// blanking.
bool PolarityAllows(Generator g, const SyncMeasurement& m, const MatchCriteria& c) {
    if (!c.polarityCheck || m.syncType != kSyncSeparate)
        return true;
    const bool hPositive = g == Generator::kCvtReducedBlanking;
    return Positive(m.hPolarity) == hPositive && Positive(m.vPolarity) == !hPositive;
}

void SearchResolutions(Generator g, const CustomResolution* resolutions, ULONG count,
                       double refresh, const SyncMeasurement& m, const MatchCriteria& c,
                       TimingCandidateList& list) {
    if (!PolarityAllows(g, m, c))
        return;
    const bool interlaced = m.interlaced != 0;
    for (ULONG i = 0; i < count && !list.Full(); ++i) {
        TimingRecord t;
        const NTSTATUS status =
            g == Generator::kGtf
                ? GenerateGtf(resolutions[i].width, resolutions[i].height, refresh, interlaced,
                              false, t)
                : GenerateCvt(resolutions[i].width, resolutions[i].height, refresh, interlaced,
                              g == Generator::kCvtReducedBlanking, false, t);
        // A resolution the generator rejects is skipped, not treated as a failure of the whole
        // search.
        if (!NT_SUCCESS(status))
            continue;
        if (Distance(m.vSyncWidth, t.vSyncWidth) > c.vSyncTolerance)
            continue;
        if (Distance(m.totalLines, LinesPerFrame(t)) > c.totalLinesTolerance)
            continue;
        list.Append(t);
    }
}

void SearchPass(const SyncMeasurement& m, const CustomResolution* custom, ULONG customCount,
                double refresh, const MatchCriteria& c, TimingCandidateList& list) {
    constexpr Generator kGenerators[] = {Generator::kGtf, Generator::kCvt,
                                         Generator::kCvtReducedBlanking};
    for (Generator g : kGenerators) {
        SearchResolutions(g, custom, customCount, refresh, m, c, list);
    }
    SearchTable(m, c, list);
    for (Generator g : kGenerators) {
        SearchResolutions(g, kGeneratedResolutions, kGeneratedResolutionCount, refresh, m, c, list);
    }
}

}  // namespace

NTSTATUS FindTimings(const SyncMeasurement& measurement, const CustomResolution* custom,
                     ULONG customCount, TimingCandidateList& candidates) {
    candidates.Clear();
    const UCHAR sync = measurement.syncType;
    // The zero check also protects the division by the frame duration in TableEntryMatches. The
    // list has been cleared before this point, so a rejected call leaves no candidates of an
    // earlier signal behind.
    if (measurement.frameDuration == 0 || (custom == nullptr && customCount != 0) ||
        (sync != kSyncSeparate && sync != kSyncComposite && sync != kSyncEmbedded)) {
        return STATUS_INVALID_PARAMETER;
    }
    const double refresh = RefreshFromFrameDuration(measurement.frameDuration);

    // Passes 1 and 2 fill one list; each later pass runs only while it is still empty.
    constexpr MatchCriteria kPasses[] = {
        {true, 0, 0, 1},
        {false, 0, 0, 2},
        {false, 1, 1, 2},
        {false, 2, 10, 2},
    };
    // The second pass runs even after a hit, so timings with other polarities or a clock up to 2
    // percent off can join the list. A signal measured at 1124 lines finds a 1125-line timing only
    // from the third pass on, where one line of difference is allowed.
    for (ULONG pass = 0; pass < 4; ++pass) {
        if (pass >= 2 && candidates.Count() != 0)
            break;
        SearchPass(measurement, custom, customCount, refresh, kPasses[pass], candidates);
    }
    if (candidates.Count() == 0)
        candidates.Append(MakeFailsafe(measurement));
    return STATUS_SUCCESS;
}
