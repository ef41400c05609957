// The timing reference written by scripts/make-timing-golden.py from edid-decode, and helpers to
// compare timing records with it.
#pragma once

#include <string>
#include <vector>

#include "driver/input/timing/timing_record.h"

namespace qn::test {

struct GoldenTiming {
    std::string kind;  // est, dmt, vic, gtf, cvt, cvtrb
    std::string key;
    long long pixelClock = 0;  // Hz
    bool interlaced = false;
    bool halfLines = false;  // interlaced with half a line in each field's porch
    // As the reference prints them: frame height for V active, per-field porches. Values may be
    // negative where a formula gives an impossible timing.
    int hActive = 0, hFront = 0, hSync = 0, hBack = 0;
    int vActive = 0, vFront = 0, vSync = 0, vBack = 0;
    bool hPositive = false, vPositive = false;
    int hBorder = 0, vBorder = 0;
    std::string aspect;

    bool HasNegativeValue() const;
    // Lines per frame of the reference timing.
    int FrameLines() const;
    int HTotal() const { return hActive + hFront + hSync + hBack + 2 * hBorder; }
};

// Every reference timing, in file order. Fails the calling test when the file cannot be read.
const std::vector<GoldenTiming>& GoldenTimings();
// The reference timing of this kind and key; fails the calling test (and returns an empty
// record) when there is none.
const GoldenTiming& Golden(const std::string& kind, const std::string& key);

// The reference timing in the record's terms: borders folded into the porches beside them, one
// field's whole lines when interlaced, every sync type accepted.
TimingRecord AsRecord(const GoldenTiming& golden, TimingType type);

// A one-line description of a record, for comparisons that print readably when they fail.
std::string Describe(const TimingRecord& timing);

}  // namespace qn::test
