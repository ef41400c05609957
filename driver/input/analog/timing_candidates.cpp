/*
 * A linear scan rejects byte-identical records, so a timing found again keeps its first,
 * higher-priority place.
 */
#include "driver/input/analog/timing_candidates.h"

#include <cstring>

bool TimingCandidateList::Append(const TimingRecord& timing) {
    if (Full())
        return false;
    for (ULONG i = 0; i < count_; ++i) {
        if (std::memcmp(&entries_[i], &timing, sizeof(TimingRecord)) == 0)
            return false;
    }
    entries_[count_++] = timing;
    return true;
}
