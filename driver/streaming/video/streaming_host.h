// What a channel's video filter and its streams need of the device that publishes them: the
// channel settings, the device's start, the board clock's timer queue, the channel notifiers,
// the capture engines, the transfer paths and the register window. The device implements it and
// hands it to the filters as their factories' context, so streaming code never sees the device
// object itself.
#pragma once

#include "driver/board/registers/register_access.h"
#include "driver/board/video/capture_engine.h"
#include "driver/core/service/channel_notifier.h"
#include "driver/core/service/hardware_clock_queue.h"
#include "driver/settings/channel_settings.h"
#include "driver/streaming/engine/transfer_path_host.h"
#include "platform/kernel/dispatcher.h"
#include "platform/ks/ks.h"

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

  protected:
    ~StreamingHost() = default;
};

// The host of a filter created by one of the device's filter factories (null for any other).
inline StreamingHost* StreamingHostOf(KSFILTER* filter) {
    KSFILTERFACTORY* factory = filter != nullptr ? KsFilterGetParentFilterFactory(filter) : nullptr;
    return factory != nullptr ? static_cast<StreamingHost*>(factory->Context) : nullptr;
}
