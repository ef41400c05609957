// Reversal of the five PNG row filters.
#pragma once

#include "platform/kernel/types.h"

namespace qn::png {

// Rebuilds `length` bytes of a row into `out` from its filtered bytes `raw`, filter `type` and the
// rebuilt row above, `prior` (all zero for the first row of a pass). `stride` is the filter
// distance in bytes (1, 2, 3, 4, 6 or 8). `out` may not overlap `raw` or `prior`. Returns false
// for a filter type above 4.
bool UnfilterRow(UCHAR type, const UCHAR* raw, const UCHAR* prior, UCHAR* out, SIZE_T length,
                 ULONG stride);

}  // namespace qn::png
