/*
 * Drives one upload from check to teardown: the request is validated before the hardware is
 * touched, then the transfer engine, a borrowed processing output and the upload window are set
 * up, with the window's start register written last. The upload mutex is held from before the two
 * completion events are cleared until the function returns, since events, engine and window are
 * shared between uploads. Once a path has been acquired, success and failure leave through the
 * same teardown.
 */
#include "driver/board/video/picture_upload.h"

#include "driver/board/video/colour_matrix.h"
#include "driver/board/video/pixel_formats.h"
#include "driver/board/video/processing_output.h"
#include "driver/board/video/transfer_engine.h"

namespace {

// Control word bits 5 and 6, always set for an upload (bits 4 and 7 are the two mode flags).
constexpr ULONG kUploadModeBits = 0x6;
// These flags are relative to the control word's mode field, into which ProgramOutput shifts them:
// 0x1 becomes bit 4 and 0x8 becomes bit 7.
constexpr ULONG kModeA = 0x1;
constexpr ULONG kModeB = 0x8;

bool WaitForEvent(PKEVENT event) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -static_cast<LONGLONG>(kUploadWaitMilliseconds) * 10000;
    // A timeout is a success code too, so the result is compared with STATUS_WAIT_0 rather than
    // tested with NT_SUCCESS.
    return KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &timeout) == STATUS_WAIT_0;
}

NTSTATUS CheckRequest(const UploadContext& c, const UploadRequest& r, ULONG* sourceWidth) {
    if (c.registers == nullptr || c.uploadMutex == nullptr || c.uploadDone == nullptr ||
        c.transferDone == nullptr || c.paths == nullptr)
        return STATUS_INVALID_PARAMETER;
    // The size register sets these limits: width x 4 has 16 bits (0x3FFF x 4 = 0xFFFC) and height
    // - 1 has the other 16.
    if (r.width == 0 || r.height == 0 || r.width > 0x3FFF || r.height > 0x10000 ||
        r.colourFormat < ColourFormat::kRgb || r.colourFormat > ColourFormat::kBt2020 ||
        r.elements == nullptr || r.elementCount == 0 || r.sourceHeight == 0)
        return STATUS_INVALID_PARAMETER;
    const ULONGLONG first =
        ULONGLONG{r.address} + ULONGLONG{r.line} * r.pitch + ULONGLONG{r.column} * 4;
    // One past the last byte written. The sum is kept in 64 bits so that crossing 4 GiB shows
    // here; the 32-bit destination computed later relies on this test.
    const ULONGLONG last = first + ULONGLONG{r.height - 1} * r.pitch + ULONGLONG{r.width} * 4;
    if (last > 0x100000000ull)
        return STATUS_INVALID_PARAMETER;
    // The source is cut to whole alignment units, dropping up to a - 1 columns: 1366 with an
    // alignment of 4 gives 1364.
    const ULONG a = c.pixelAlignment;
    if (a == 0)
        return STATUS_INVALID_PARAMETER;
    *sourceWidth = r.sourceWidth - r.sourceWidth % a;
    return *sourceWidth == 0 ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
}

}  // namespace

NTSTATUS UploadPicture(const UploadContext& c, const UploadRequest& r) {
    ULONG sourceWidth = 0;
    NTSTATUS status = CheckRequest(c, r, &sourceWidth);
    if (!NT_SUCCESS(status))
        return status;
    RegisterAccess& registers = *c.registers;

    KMutexGuard uploadGuard(*c.uploadMutex);
    // Each event is cleared before the hardware that leads to it is started, or a late signal from
    // an earlier upload that timed out would end this wait at once.
    KeClearEvent(c.transferDone);
    EnableTransferEngine(registers, kUploadTransferEngine);
    KeClearEvent(c.uploadDone);
    registers.WriteRegister(UploadRegister::kMode, 1);

    ULONG output = 0;
    TransferProgram* program = nullptr;
    status = c.paths->AcquirePath(&output, &program);
    if (NT_SUCCESS(status) && (output >= kProcessingOutputCount || program == nullptr)) {
        c.paths->ReleasePath(output);
        status = STATUS_INTERNAL_ERROR;
    }
    if (!NT_SUCCESS(status)) {
        registers.WriteRegister(UploadRegister::kMode, 0);
        StopTransferEngine(registers, kUploadTransferEngine);
        ClearTransferEngine(registers, kUploadTransferEngine);
        return status;
    }

    TransferPicture source;
    source.bitsPerPixel = 32;
    source.width = sourceWidth;
    source.height = r.sourceHeight;
    source.stride = r.sourcePitch;
    source.bottomUp = r.bottomUp;  // the only stage that turns the picture over
    status = BuildTransferProgram(program, r.elements, r.elementCount, source);

    if (NT_SUCCESS(status)) {
        OutputProgram p;
        p.sourceWidth = sourceWidth;
        p.sourceHeight = r.sourceHeight;
        p.destinationWidth = p.outputWidth = r.width;
        p.destinationHeight = p.outputHeight = r.height;
        const bool rgb = r.colourFormat == ColourFormat::kRgb;
        // Both codes map to hardware code 0x23, so it is the colour matrix that makes the stored
        // picture RGB or YCbCr.
        p.fourcc = rgb ? Fourcc::RGBA : Fourcc::VYUA;
        p.colour.inputFormat = ColourFormat::kRgb;
        p.colour.inputRange = QuantizationRange::kFull;
        p.colour.conversionWord1 = 1;
        p.colour.conversionWord2 = 0;
        p.colour.outputFormat = r.colourFormat;
        p.colour.outputRange = r.quantizationRange;
        p.colour.clampRange =
            r.clampRange != 0 ? r.clampRange : (rgb ? ClampRange::kFull : ClampRange::kLimited);
        p.pictureSource = true;
        p.modeFlags = kUploadModeBits | (r.modeA ? kModeA : 0) | (r.modeB ? kModeB : 0);
        status = ProgramOutput(registers, c.pixelAlignment, output, p);
    }
    if (NT_SUCCESS(status))
        status = StartTransfer(registers, kUploadTransferEngine, *program);
    if (NT_SUCCESS(status)) {
        const ULONG destination = r.address + r.line * r.pitch + r.column * 4;
        registers.WriteRegister(UploadRegister::kDestination, destination);
        registers.WriteRegister(UploadRegister::kPitch, r.pitch);
        registers.WriteRegister(UploadRegister::kSize, r.width * 4 | (r.height - 1) << 16);
        registers.WriteRegister(UploadRegister::kStart, 1);
        // Both waits run even when the first times out, so the engine gets its second.
        const bool windowDone = WaitForEvent(c.uploadDone);
        const bool transferDone = WaitForEvent(c.transferDone);
        if (!windowDone || !transferDone)
            status = STATUS_IO_DEVICE_ERROR;
    }

    // The output is switched off while the path is still held, because another user may acquire it
    // as soon as it is released.
    registers.WriteRegister(ProcessingOutputBase(output) + OutputRegister::kControl, 0);
    c.paths->ReleasePath(output);
    registers.WriteRegister(UploadRegister::kMode, 0);
    const NTSTATUS stopped = StopTransferEngine(registers, kUploadTransferEngine);
    ClearTransferEngine(registers, kUploadTransferEngine);
    // An earlier failure is kept; the engine's stop result counts only when everything before it
    // succeeded.
    if (NT_SUCCESS(status) && !NT_SUCCESS(stopped))
        status = stopped;
    return status;
}
