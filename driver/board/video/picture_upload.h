// Loading a picture from host memory into board memory: transfer engine 2 reads the host pages,
// a processing output converts the 32-bit RGB pixels into the board's stored colour format, and
// the upload window writes them at the destination. One upload runs at a time.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/video/transfer_program.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/dma.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

namespace UploadRegister {
inline constexpr ULONG kMode = 0x2080;  // 1 while an upload runs
inline constexpr ULONG kStart = 0x2084;
inline constexpr ULONG kDestination = 0x2088;
inline constexpr ULONG kPitch = 0x208C;
inline constexpr ULONG kSize = 0x2090;  // width x 4 | (height - 1) << 16
}  // namespace UploadRegister

inline constexpr ULONG kUploadTransferEngine = 2;
inline constexpr ULONG kUploadWaitMilliseconds = 1000;

// The transfer paths of the device (a processing output each, with its program buffer), handed
// out one at a time.
class TransferPathSource {
  public:
    virtual ~TransferPathSource() = default;
    // The output number (0 or 1) and its program; fails when no path can be had.
    virtual NTSTATUS AcquirePath(ULONG* output, TransferProgram** program) = 0;
    virtual void ReleasePath(ULONG output) = 0;
};

// What an upload needs of the device.
struct UploadContext {
    RegisterAccess* registers = nullptr;
    ULONG pixelAlignment = 1;
    PKMUTEX uploadMutex = nullptr;
    PKEVENT uploadDone = nullptr;    // set by the interrupt path when the window has finished
    PKEVENT transferDone = nullptr;  // set when transfer engine 2 completes
    TransferPathSource* paths = nullptr;
};

struct UploadRequest {
    // Destination in board memory.
    ULONG address = 0;
    ULONG pitch = 0;
    ULONG column = 0;
    ULONG line = 0;
    ULONG width = 0;
    ULONG height = 0;
    // The host picture: 32-bit full-range RGB.
    const SCATTER_GATHER_ELEMENT* elements = nullptr;
    ULONG elementCount = 0;
    ULONG sourcePitch = 0;
    ULONG sourceWidth = 0;
    ULONG sourceHeight = 0;
    bool bottomUp = false;
    // How the picture is stored: colour format 1 (RGB) to 4, quantization range, clamp range
    // (0: full for RGB, limited otherwise).
    ULONG colourFormat = 1;
    ULONG quantizationRange = 1;
    ULONG clampRange = 0;
    bool modeA = false;  // control word bit 4
    bool modeB = false;  // control word bit 7
};

// STATUS_INVALID_PARAMETER for a request that does not fit the window's fields, a source
// narrower than the pixel alignment, or colour codes outside the tables; the builder's and the
// path pool's failures as they come; STATUS_IO_DEVICE_ERROR when the window or the transfer
// engine does not finish within a second (the board is left stopped and idle either way).
NTSTATUS UploadPicture(const UploadContext& context, const UploadRequest& request);
