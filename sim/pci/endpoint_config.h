// Configuration space of one of the board's own functions: a type 0 header with one 32-bit memory
// BAR (the register window), an interrupt pin, and MSI and PCI Express capabilities.
#pragma once

#include "sim/pci/config_space.h"

namespace qn::sim {

struct EndpointIdentity {
    uint16_t vendorId = 0;
    uint16_t deviceId = 0;
    uint8_t revisionId = 0;
    uint64_t barBase = 0;
    uint32_t barLength = 0;  // a power of two
    bool multiFunction = false;
    bool messageCapable = true;
    uint8_t linkSpeed = 2;
    uint8_t linkWidth = 4;
};

class EndpointConfigSpace : public ConfigSpaceModel {
  public:
    static constexpr uint32_t kBar0 = 0x10, kSubsystem = 0x2C, kInterrupt = 0x3C;
    static constexpr uint32_t kMsiCapability = 0x50, kExpressCapability = 0x70;
    static constexpr uint32_t kClassMultimedia = 0x048000;

    EndpointConfigSpace(std::mutex& boardLock, const Wiring& wiring, const EndpointIdentity& id);

    // Whether software switched message-signalled interrupts on in the MSI capability.
    bool MessagesEnabled() const { return (Get(kMsiCapability + 2, 2) & 1) != 0; }
};

}  // namespace qn::sim
