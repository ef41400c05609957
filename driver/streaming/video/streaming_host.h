// What a channel's video filter and its streams need of the device that publishes them: the
// channel settings, the device's start, the board clock's timer queue, the channel notifiers,
// the capture engines, the transfer paths and the register window. The device implements it and
// hands it to each video filter as it is created, so streaming code never sees the device object
// itself.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/video/capture_engine.h"
#include "driver/core/service/channel_notifier.h"
#include "driver/core/service/hardware_clock_queue.h"
#include "driver/settings/channel_settings.h"
#include "driver/streaming/engine/transfer_path_host.h"
#include "driver/streaming/pictures/board_picture_file.h"
#include "platform/kernel/dispatcher.h"
#include "platform/ks/ks.h"

// The largest caption packet an input queues: three header bytes and 255 data bytes, in an
// entry of 260.
inline constexpr ULONG kCaptionPacketMaxBytes = 260;

class StreamingHost {
  public:
    virtual ChannelSettings& Settings() = 0;
    // Signalled while the device runs.
    virtual PKEVENT DeviceStartedEvent() = 0;
    virtual HardwareClockQueue& ClockQueue() = 0;
    virtual ChannelNotifierSet& Notifiers() = 0;
    // A channel's capture engine; null outside board initialisation and shut-down.
    virtual CaptureChannel* CaptureEngine(ULONG channel) = 0;
    virtual TransferPathHost& TransferPaths() = 0;
    // The device's register accessor, mapped or not (reads while it is not mapped give all ones).
    virtual RegisterAccess& RegisterWindow() = 0;
    // What loading and uploading a stream's pictures needs: `context` is filled and its upload
    // member points at `uploads`. False while the device cannot upload (no DMA, not started).
    virtual bool PictureUploads(UploadContext* uploads, PictureLoadContext* context) {
        (void)uploads;
        (void)context;
        return false;
    }
    // The first channel's caption queues: the next Line 21 byte pair (0 when none), the next
    // caption packet (false when none).
    virtual USHORT ReadCaption608() { return 0; }
    virtual bool ReadCaption708(UCHAR (&packet)[kCaptionPacketMaxBytes], ULONG* length) {
        if (length != nullptr)
            *length = 0;
        (void)packet;
        return false;
    }

  protected:
    ~StreamingHost() = default;
};
