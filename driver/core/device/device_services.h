// The hardware-access service of the device object that board-layer code works through: the
// register accessor (reads, writes, delays) and the device mutex that multi-register sequences
// hold at PASSIVE_LEVEL.
#pragma once

#include "driver/board/registers/register_access.h"
#include "platform/kernel/dispatcher.h"

class DeviceServices : public RegisterAccess {
  public:
    virtual PKMUTEX GetDeviceMutex() = 0;
};
