// The device handler of the control protocol: every item that is not a client session's or a
// stream's, answered by id alone for one channel. Status reads come from the channel's input
// object, input changes go through the device's command mailbox, stored values through the
// channel settings.
#pragma once

#include "driver/control/control_host.h"
#include "driver/control/control_request.h"

// The most records a custom timing or resolution list may hold when a client sets it.
inline constexpr ULONG kMaxCustomListRecords = 64;
// The identity EEPROM fitted to the boards holds 1024 bits.
inline constexpr ULONG kIdentityEepromBytes = 128;
// The I2C master's port-select register has one bit per bus segment.
inline constexpr ULONG kI2cSegments = kI2cPortCount;

NTSTATUS HandleDeviceControl(ControlHost& host, ULONG channel, ControlRequest& request);
