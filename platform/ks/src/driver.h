// The runtime's record of a loaded minidriver.
#pragma once

#include <string>
#include <vector>

#include "platform/ks/ks.h"

namespace plat::ks::rt {

class Device;

class Driver {
  public:
    explicit Driver(std::u16string serviceName);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // The driver of a driver object the runtime made; null for any other.
    static Driver* Of(PDRIVER_OBJECT object);

    DRIVER_OBJECT object{};
    DRIVER_EXTENSION extension{};
    std::u16string serviceName;
    std::u16string registryPath;
    const KSDEVICE_DESCRIPTOR* descriptor = nullptr;  // set by KsInitializeDriver
    std::vector<Device*> devices;
};

}  // namespace plat::ks::rt
