// What the control protocol's handlers need of the device that publishes the filters: the
// channel settings, the device's start, the command mailbox, the channel notifiers, the board
// clock's timer queue, the board's identity, its input objects and its register window. The
// device implements it, so control code never sees the device object itself.
#pragma once

#include "driver/board/bus/i2c_bus.h"
#include "driver/board/models/board_info.h"
#include "driver/board/registers/register_access.h"
#include "driver/core/service/channel_notifier.h"
#include "driver/core/service/device_command_mailbox.h"
#include "driver/core/service/hardware_clock_queue.h"
#include "driver/input/status/input_object.h"
#include "driver/settings/channel_settings.h"
#include "platform/kernel/dispatcher.h"

class AudioHost;

class ControlHost {
  public:
    virtual ChannelSettings& Settings() = 0;
    // Signalled while the device runs.
    virtual PKEVENT DeviceStartedEvent() = 0;
    virtual DeviceCommandMailbox& CommandMailbox() = 0;
    virtual ChannelNotifierSet& Notifiers() = 0;
    virtual HardwareClockQueue& ClockQueue() = 0;
    virtual const BoardInfo& ControlledBoard() const = 0;
    // The channel's input object; null outside board initialisation and shut-down.
    virtual InputObject* ChannelInput(ULONG channel) = 0;
    // The device's register accessor, mapped or not (reads while it is not mapped give all ones),
    // and the length of the mapped window in bytes (0 while not mapped).
    virtual RegisterAccess& RegisterWindow() = 0;
    virtual ULONG RegisterWindowBytes() = 0;
    // The device instance path, NUL-terminated.
    virtual const WCHAR* InstancePath() = 0;
    // The on-board memory allocator's free bytes, read under its lock.
    virtual ULONG64 FreeBoardMemoryBytes() = 0;
    // Reads the identity EEPROM on the board's 1-Wire master, one reader at a time.
    virtual NTSTATUS ReadIdentityEeprom(USHORT address, UCHAR* buffer, ULONG count) = 0;
    // The board's I2C master; null on a board without one or while the window is not mapped.
    virtual I2cAccess* BoardI2c() = 0;
    // A value to write to the board's stop-control register when the device stops (0xFFFFFFFF:
    // none).
    virtual void StoreStopControlValue(ULONG value) = 0;
    // What a direct audio capture reads (null: the device offers none).
    virtual AudioHost* AudioCapture() { return nullptr; }

  protected:
    ~ControlHost() = default;
};
