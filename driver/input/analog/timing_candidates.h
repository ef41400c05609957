// The timings found for a sync measurement, in the order found. The first is the one applied
// unless the user forces another.
#pragma once

#include "driver/input/timing/timing_record.h"

class TimingCandidateList {
  public:
    static constexpr ULONG kCapacity = 8;

    void Clear() { count_ = 0; }

    // Adds a copy of `timing` unless a record identical in all its bytes is present or the list
    // is full. Returns true when it was added.
    bool Append(const TimingRecord& timing);

    ULONG Count() const { return count_; }
    bool Full() const { return count_ == kCapacity; }
    // The records in order; Count() of them.
    const TimingRecord* Records() const { return entries_; }
    // The record at `index`, or null beyond the last one.
    const TimingRecord* At(ULONG index) const {
        return index < count_ ? &entries_[index] : nullptr;
    }

  private:
    TimingRecord entries_[kCapacity] = {};
    ULONG count_ = 0;
};
