// The platform's record behind every device object made by IoCreateDevice.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/kernel/io.h"
#include "platform/kernel/src/kobject.h"
#include "platform/kernel/src/physical_device.h"

namespace plat::detail {

class DeviceRecord final : public KernelObject {
  public:
    explicit DeviceRecord(size_t extensionBytes);
    ~DeviceRecord() override;

    void* Body() override { return &device; }

    DEVICE_OBJECT device{};
    PDEVICE_OBJECT lower = nullptr;  // the device this one is attached to
    bool deleted = false;
    std::unique_ptr<PhysicalDeviceInfo> physical;  // set for the PCI bus driver's devices

  private:
    std::unique_ptr<std::max_align_t[]> extension_;
};

// The record of a device object, or null when the object was not made by IoCreateDevice.
DeviceRecord* RecordOf(PDEVICE_OBJECT device);

// Guards the shape of device stacks and the drivers' device lists.
std::mutex& DeviceTopologyLock();

}  // namespace plat::detail
