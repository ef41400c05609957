// What the platform keeps for a physical device object (one PCI function), reached through its
// PlatformExtra field.
#pragma once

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
    static constexpr ULONG kMagic = 0x50445649;  // "IVDP"
};

inline PhysicalDeviceInfo* PhysicalInfoOf(PDEVICE_OBJECT pdo) {
    if (pdo == nullptr || pdo->PlatformExtra == nullptr) return nullptr;
    auto* info = static_cast<PhysicalDeviceInfo*>(pdo->PlatformExtra);
    return info->magic == PhysicalDeviceInfo::kMagic ? info : nullptr;
}

}  // namespace plat::detail
