// The copy path's processor copy: a picture the transfer engine wrote top-down into a scratch
// frame goes into a rectangle of the application's picture, plane by plane, with the lines
// reversed for a bottom-up picture. Nothing is written outside the destination buffer.
#pragma once

#include "driver/streaming/engine/output_geometry.h"
#include "platform/kernel/status.h"

struct PlaneCopy {
    ULONG fourcc = 0;  // 0 for RGB without a code (bitCount says the size)
    ULONG bitCount = 0;
    const UCHAR* source = nullptr;  // rect.Width() x rect.Height(), top-down
    ULONG sourceLength = 0;
    ULONG sourceStride = 0;
    UCHAR* destination = nullptr;
    ULONG destinationLength = 0;
    ULONG destinationStride = 0;
    ULONG pictureHeight = 0;
    PixelRect rect;
    bool bottomUp = false;
};

// Bytes of a packed line of `width` pixels (0 for a format the driver does not know).
ULONG PackedLineBytes(ULONG fourcc, ULONG bitCount, ULONG width);
// The intermediate stride and size of a scratch picture (0 when it does not fit 32 bits).
ULONG ScratchStride(ULONG fourcc, ULONG bitCount, ULONG width);
ULONG ScratchSize(ULONG fourcc, ULONG bitCount, ULONG width, ULONG height, ULONG stride);

// STATUS_INVALID_PARAMETER for a rectangle outside the picture, or a source or destination that
// cannot hold the planes of the format; nothing is copied then.
NTSTATUS CopyPlanes(const PlaneCopy& copy);
