// One frame through a transfer path: a processing output reads a ring frame (or a status
// picture), crops, scales and converts it, and the path's transfer engine writes it either
// straight into the application's buffer (direct) or into the path's scratch frame, which the
// processor then copies into the buffer (copy, for buffers a bus master cannot write directly).
#pragma once

#include "driver/board/video/processing_output.h"
#include "driver/streaming/engine/output_geometry.h"
#include "driver/streaming/engine/transfer_path_host.h"
#include "platform/ks/stream.h"

// How long a transfer waits for the transfer engine, and for lines of a frame being captured.
inline constexpr LONGLONG kTransferCompletionTimeout = 10000000;  // 1 s, 100 ns units
inline constexpr LONGLONG kStripeLineTimeout = 5000000;           // 500 ms

// An overlay picture in board memory with its rectangles in output pixels.
struct TransferOverlay {
    ULONG address = 0;
    LONG pitch = 0;
    const OverlayRectangle* rectangles = nullptr;
    ULONG count = 0;
};

struct TransferRequest {
    ULONG channel = 0;
    ULONG ringIndex = 0;
    bool allowStatusPicture = true;  // the input's state picture replaces a frame without signal

    // The application's buffer: its mappings (direct path) and its virtual address (copy path).
    const KSMAPPING* mappings = nullptr;
    ULONG mappingCount = 0;
    UCHAR* data = nullptr;
    ULONG length = 0;

    ULONG fourcc = 0;
    ULONG width = 0;
    ULONG height = 0;
    ULONG stride = 0;
    ULONG bitCount = 0;
    bool bottomUp = false;
    KS_RECT target{};  // the area of the picture written; empty for the whole picture

    PictureAdjustments adjustments;
    StreamProcessing processing;
    const TransferOverlay* overlay = nullptr;

    // A stop request: when `stopRequested` reads non-zero the stripe loop stops waiting for lines
    // and finishes the frame with what the frame store holds. `stopEvent` wakes it.
    const volatile LONG* stopRequested = nullptr;
    PKEVENT stopEvent = nullptr;
};

enum class TransferRoute : UCHAR { kDirect, kCopy };

// Runs one frame. STATUS_INVALID_PARAMETER for a request that names no buffer, a channel the
// host does not have or a picture the transfer program cannot describe; the scratch frame's
// allocation status on the copy path. A transfer engine that never reports completion is
// stopped after 1 s and the call fails with STATUS_IO_DEVICE_ERROR.
NTSTATUS RunTransfer(TransferPathHost& host, TransferRoute route, const TransferRequest& request);
