#include "sim/pci/endpoint_config.h"

namespace qn::sim {

EndpointConfigSpace::EndpointConfigSpace(std::mutex& boardLock, const Wiring& wiring,
                                         const EndpointIdentity& id)
    : ConfigSpaceModel(boardLock, wiring) {
    Set(kVendorDevice, 2, id.vendorId);
    Set(kVendorDevice + 2, 2, id.deviceId);
    SetWritable(kCommand, 2, 0x0546);  // memory space, bus master, parity, SERR, INTx disable
    Set(kCommand + 2, 2, 0x0010);      // status: capability list
    Set(kRevisionClass, 4, kClassMultimedia << 8 | id.revisionId);
    SetWritable(0x0C, 2, 0xFFFF);  // cache line size, latency timer
    Set(kHeaderType, 1, id.multiFunction ? 0x80 : 0x00);
    // BAR 0: 32-bit, non-prefetchable memory; the size shows in the bits that do not stick.
    Set(kBar0, 4, static_cast<uint32_t>(id.barBase) & 0xFFFFFFF0u);
    SetWritable(kBar0, 4, ~(id.barLength - 1) & 0xFFFFFFF0u);
    Set(kSubsystem, 2, id.vendorId);
    Set(kSubsystem + 2, 2, id.deviceId);
    Set(kCapabilities, 1, id.messageCapable ? kMsiCapability : kExpressCapability);
    SetWritable(kInterrupt, 1, 0xFF);  // interrupt line
    Set(kInterrupt + 1, 1, 1);         // pin INTA
    if (id.messageCapable) {
        Set(kMsiCapability, 1, 0x05);
        Set(kMsiCapability + 1, 1, kExpressCapability);
        Set(kMsiCapability + 2, 2, 0x0080);  // 64-bit addresses, one message
        SetWritable(kMsiCapability + 2, 2, 0x0001);
        SetWritable(kMsiCapability + 4, 4, 0xFFFFFFFC);
        SetWritable(kMsiCapability + 8, 4, 0xFFFFFFFF);
        SetWritable(kMsiCapability + 12, 2, 0xFFFF);
    }
    AddExpressCapability(kExpressCapability, 0, 0, id.linkSpeed, id.linkWidth);
}

}  // namespace qn::sim
