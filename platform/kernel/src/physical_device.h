// What the platform keeps for a physical device object (one PCI function), reached through its
// PlatformExtra field.
#pragma once

#include <string>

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
    static constexpr ULONG kMagic = 0x50445649;  // "IVDP"
};

inline PhysicalDeviceInfo* PhysicalInfoOf(PDEVICE_OBJECT pdo) {
    if (pdo == nullptr || pdo->PlatformExtra == nullptr) return nullptr;
    auto* info = static_cast<PhysicalDeviceInfo*>(pdo->PlatformExtra);
    return info->magic == PhysicalDeviceInfo::kMagic ? info : nullptr;
}

}  // namespace plat::detail
