// The device as host of the stream engine's transfers: the pool of transfer paths with each
// path's program, scratch frame and events, the channels' capture engines, the inputs' signal
// state and the channels' activity bits.
#pragma once

#include "driver/streaming/engine/transfer_path_host.h"

class CaptureDevice;

class DeviceTransferPaths final : public TransferPathHost {
  public:
    explicit DeviceTransferPaths(CaptureDevice& device) : device_(device) {}
    DeviceTransferPaths(const DeviceTransferPaths&) = delete;
    DeviceTransferPaths& operator=(const DeviceTransferPaths&) = delete;

    RegisterAccess& Registers() override;
    ULONG PixelAlignment() override;
    ULONG AcquirePath() override;
    void ReleasePath(ULONG path) override;
    TransferProgram* Program(ULONG path) override;
    PKEVENT CompletionEvent(ULONG path) override;
    PKEVENT LineEvent(ULONG path) override;
    PKEVENT ProgressEvent(ULONG path) override;
    PKEVENT PatternWriteEvent(ULONG path) override;
    void SetLineMask(ULONG path, ULONG channel, ULONG64 mask) override;
    CaptureChannel* Channel(ULONG channel) override;
    ULONG SignalState(ULONG channel) override;
    // The status picture the device holds for the state; false while none is loaded.
    bool StatusPicture(ULONG state, StatusPictureBlock* picture) override;
    void NoteChannelActivity(ULONG channel) override;
    NTSTATUS Scratch(ULONG path, ULONG bytes, ScratchFrame* frame) override;

  private:
    CaptureDevice& device_;
};
