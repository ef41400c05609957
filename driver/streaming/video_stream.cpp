#include "driver/streaming/video_stream.h"

#include "driver/streaming/video_pin.h"

// The stream engine is not built yet: a running pin accepts buffers but completes none. The
// worker, pacing and transfer paths replace these two bodies.
NTSTATUS StartStreaming(VideoPinContext*) {
    return STATUS_SUCCESS;
}

void StopStreaming(VideoPinContext*) {}
