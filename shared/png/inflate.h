// zlib stream decompression into a bounded, sliding output window.
#pragma once

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

namespace qn::png {

// Receives inflated bytes as they become final. `data` points at `size` bytes that the sink has
// not used yet; it sets *used to how many it took. It may leave a partial record of fewer than
// `largestRecord` bytes, which is offered again with more bytes after it. A failure status ends
// the decompression with that status.
struct InflateSink {
    NTSTATUS (*consume)(void* context, const UCHAR* data, SIZE_T size, SIZE_T* used);
    void* context;
};

// Decompresses a zlib stream whose data must inflate to exactly `outputSize` bytes: a stream that
// would produce more stops there and fails (no output grows past what the caller expects), and
// one that ends early fails. The Adler-32 trailer is not checked; bytes after the last block are
// ignored. Memory: a window of about 160 KiB plus `largestRecord`, or `outputSize` when smaller.
//
// Returns STATUS_SUCCESS, STATUS_DATA_ERROR for a malformed, truncated or oversized stream,
// STATUS_INSUFFICIENT_RESOURCES when the pool refuses, or the sink's failure.
NTSTATUS InflateZlib(const UCHAR* input, SIZE_T inputSize, ULONGLONG outputSize,
                     SIZE_T largestRecord, const InflateSink& sink);

}  // namespace qn::png
