// What a video pin lost and why, returned behind the dropped-frames record when the caller's
// buffer has room for it. Byte-packed, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct DroppedFramesDetail {
    uint64_t delivered;        // buffers completed with a picture
    uint64_t dropped;          // the drop count: frames owed and not delivered
    uint64_t late;             // of those, periods the worker was too late for
    uint64_t emptyBuffers;     // of those, buffers returned with no data (too small, or failed)
    uint64_t skippedNoBuffer;  // frames due while no buffer was queued (not in the drop count)
    uint64_t ringOverwritten;  // input frames replaced in the board's ring before any buffer
                               // took them, while the stream wanted every input frame
    uint64_t repeated;         // buffers that carry the same input frame as the one before
};
#pragma pack(pop)

static_assert(sizeof(DroppedFramesDetail) == 56);
static_assert(offsetof(DroppedFramesDetail, dropped) == 8);
static_assert(offsetof(DroppedFramesDetail, late) == 16);
static_assert(offsetof(DroppedFramesDetail, emptyBuffers) == 24);
static_assert(offsetof(DroppedFramesDetail, skippedNoBuffer) == 32);
static_assert(offsetof(DroppedFramesDetail, ringOverwritten) == 40);
static_assert(offsetof(DroppedFramesDetail, repeated) == 48);
