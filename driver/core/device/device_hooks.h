// Where objects built later plug into the device's interrupt path without reworking it: the
// channel capture engines' handling of frame-status words, and a look at the input sources'
// acknowledges (the device hands those to channel 0's input object first). The device calls a
// hook only while one is set.
#pragma once

#include "platform/kernel/types.h"

class DeviceInterruptHooks {
  public:
    virtual ~DeviceInterruptHooks() = default;
    // Interrupt level, after channel 0's input object acknowledged its source of event type
    // 1..9. Touches registers only.
    virtual void AckInputInterrupt(ULONG type) = 0;
    // DISPATCH_LEVEL: a channel's frame-status word had bit 1 or 2 set; the capture engine
    // resets and returns the notification bits to raise (0x20000000 is added by the device).
    virtual ULONG64 ResetCapture(ULONG channel) = 0;
    // DISPATCH_LEVEL: the frame handlers of a channel's status bits 0, 3, 4, 5 and 6; returns
    // the notification bits to raise.
    virtual ULONG64 HandleFrameEvents(ULONG channel, ULONG status) = 0;
};

// A transfer engine's progress callback: `done` when the program's final descriptor was
// reached, `progress` the tag of the descriptor group that interrupted.
using TransferProgressCallback = void (*)(PVOID context, BOOLEAN done, ULONG progress);
