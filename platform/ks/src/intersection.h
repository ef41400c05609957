// Data intersection: finding a format both a caller's ranges and a pin's ranges allow.
#pragma once

#include "platform/ks/ks.h"

namespace plat::ks::rt {

class Filter;

// Ranges in a list start at 8-byte boundaries.
constexpr ULONGLONG AlignRange(ULONGLONG offset) {
    return (offset + 7) & ~ULONGLONG{7};
}

// A descriptor range's size; stops the system for a range shorter than its header.
ULONG CheckedRangeSize(const KSDATARANGE* range);

// Major format, subtype and specifier each equal, or a wildcard on either side.
bool RangesMatch(const KSDATARANGE& a, const KSDATARANGE& b);

// Answers a data-intersection request: `request` is the KSP_PIN followed by a KSMULTIPLE_ITEM of
// the caller's ranges (requestLength bytes in all). Tries each caller range against each of the
// pin's ranges, in order, with the pin's intersection handler (or, without one, by taking a
// plain range as the format); the first answer that is not STATUS_NO_MATCH is returned. Runs
// with the device lock held.
NTSTATUS IntersectRanges(PIRP irp, Filter* filter, const KSPIN_DESCRIPTOR_EX* pin, PKSP_PIN request,
                         ULONG requestLength, PVOID data, ULONG dataLength);

}  // namespace plat::ks::rt
