// What a transfer needs from the device: its register accessor, the pool of transfer paths with
// each path's program, scratch buffer and events, the channels' capture engines, the input state
// and the status pictures. The device object implements it; tests implement it over a board
// model.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/video/capture_engine.h"
#include "driver/board/video/transfer_program.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/dma.h"
#include "platform/kernel/status.h"

// A path's scratch frame: host memory the transfer engine writes and the processor reads.
struct ScratchFrame {
    UCHAR* data = nullptr;
    ULONG length = 0;
    const SCATTER_GATHER_ELEMENT* elements = nullptr;
    ULONG elementCount = 0;
};

// A status picture in board memory (RGB, full range).
struct StatusPictureBlock {
    ULONG address = 0;
    ULONG pitch = 0;
    ULONG width = 0;
    ULONG height = 0;
};

class TransferPathHost {
  public:
    virtual RegisterAccess& Registers() = 0;
    virtual ULONG PixelAlignment() = 0;
    // Takes a free path, waiting while none is free.
    virtual ULONG AcquirePath() = 0;
    virtual void ReleasePath(ULONG path) = 0;
    virtual TransferProgram* Program(ULONG path) = 0;
    // Set when the path's transfer engine reports completion.
    virtual PKEVENT CompletionEvent(ULONG path) = 0;
    // Set when the channel's notifier delivers a bit of the path's line mask.
    virtual PKEVENT LineEvent(ULONG path) = 0;
    // Set by the deferred interrupt work's video pass.
    virtual PKEVENT ProgressEvent(ULONG path) = 0;
    // Set when the path's pattern-write engine has written its pattern.
    virtual PKEVENT PatternWriteEvent(ULONG path) = 0;
    virtual void SetLineMask(ULONG path, ULONG channel, ULONG64 mask) = 0;
    virtual CaptureChannel* Channel(ULONG channel) = 0;
    // The input's signal state (0 none, 1 unsupported, 2 locking, 3 locked).
    virtual ULONG SignalState(ULONG channel) = 0;
    // The status picture for a signal state, or false when it is not loaded.
    virtual bool StatusPicture(ULONG state, StatusPictureBlock* picture) = 0;
    // The transfer waits for lines: keeps the channel's activity bits set.
    virtual void NoteChannelActivity(ULONG channel) = 0;
    // The path's scratch frame, grown to at least `bytes` first.
    virtual NTSTATUS Scratch(ULONG path, ULONG bytes, ScratchFrame* frame) = 0;

  protected:
    ~TransferPathHost() = default;
};
