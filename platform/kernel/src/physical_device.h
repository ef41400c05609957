// What the platform keeps for a physical device object (one PCI function), reached through its
// PlatformExtra field.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/host/bus.h"
#include "platform/kernel/io.h"

namespace plat::detail {

struct InterruptAssignment {
    bool present = false;
    ULONG vector = 0;
    ULONG level = 0;
    bool latched = false;
    bool shared = false;
    bool messageCapable = false;
    USHORT messageCount = 0;
};

struct PhysicalDeviceInfo {
    ULONG magic = kMagic;
    InterruptAssignment interrupt;
    // Instance path below Enum (for the device's hardware key), e.g. u"PCI\\VEN_...\\4&...".
    std::u16string instancePath;
    // Location on the PCI bus, configuration space and memory BARs (PCI functions only).
    ULONG bus = 0;
    ULONG device = 0;
    ULONG function = 0;
    plat::pci::ConfigSpace* config = nullptr;
    std::vector<plat::pci::MemoryBar> memory;
    static constexpr ULONG kMagic = 0x50445649;  // "IVDP"
};

inline PhysicalDeviceInfo* PhysicalInfoOf(PDEVICE_OBJECT pdo) {
    if (pdo == nullptr || pdo->PlatformExtra == nullptr)
        return nullptr;
    auto* info = static_cast<PhysicalDeviceInfo*>(pdo->PlatformExtra);
    return info->magic == PhysicalDeviceInfo::kMagic ? info : nullptr;
}

}  // namespace plat::detail
