/*
 * Picks the EDID source by precedence, the stored flag first, then a missing sink, and edits a
 * sink's EDID only in the output's own buffer.
 */
#include "driver/input/edid/edid_policy.h"

#include <cstring>

#include "driver/input/edid/edid_rewrites.h"

void ApplyEdidPolicy(ULONG mode, const UCHAR* sink, ULONG sinkLength, EdidPresentation* out) {
    out->length = 0;
    if ((mode & kEdidModeStored) != 0) {
        out->choice = EdidChoice::kStored;
        return;
    }
    if (sink == nullptr || sinkLength == 0) {
        out->choice =
            (mode & kEdidModeKeepCurrent) != 0 ? EdidChoice::kKeepCurrent : EdidChoice::kStored;
        return;
    }
    out->choice = EdidChoice::kSink;
    out->length = sinkLength < kEdidBufferBytes ? sinkLength : kEdidBufferBytes;
    std::memset(out->bytes, 0, sizeof out->bytes);
    std::memcpy(out->bytes, sink, out->length);
    // Fitting comes first because the rewrites refuse an extension count above what the buffer
    // holds: four blocks cut to 256 bytes go from count 3 to 1.
    FitEdidToReceiver(out->bytes, &out->length);
    if ((mode & kEdidModeHdmi) != 0)
        RewriteEdidForHdmi(out->bytes, &out->length);
    if ((mode & kEdidMode300Mhz) != 0)
        ReduceEdidTo300Mhz(out->bytes, &out->length);
}
