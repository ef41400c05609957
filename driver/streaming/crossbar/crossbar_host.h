// What a crossbar filter needs of the device that publishes it: the channel settings (the route
// is the input-scan and video-input settings), the device's start, the command mailbox that
// changes the route, and channel 0's input object (the list of video inputs). The device
// implements it, so crossbar code never sees the device object itself.
#pragma once

#include "driver/core/service/device_command_mailbox.h"
#include "driver/input/status/input_object.h"
#include "driver/settings/channel_settings.h"
#include "platform/kernel/dispatcher.h"

class CrossbarHost {
  public:
    virtual ChannelSettings& Settings() = 0;
    // Signalled while the device runs.
    virtual PKEVENT DeviceStartedEvent() = 0;
    virtual DeviceCommandMailbox& CommandMailbox() = 0;
    // The channel's input object; null outside board initialisation and shut-down.
    virtual InputObject* ChannelInput(ULONG channel) = 0;

  protected:
    ~CrossbarHost() = default;
};
