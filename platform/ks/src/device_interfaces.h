// The system's list of device interfaces.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/io.h"
#include "platform/ks/guid.h"

namespace plat::ks::rt::interfaces {

struct Record {
    std::u16string link;  // "\??\..." form
    GUID category{};
    std::u16string reference;
    std::u16string instancePath;
    PDEVICE_OBJECT pdo = nullptr;
    bool enabled = false;
};

// Registers (or finds) the interface; the link is returned in `link`.
NTSTATUS Register(PDEVICE_OBJECT pdo, const GUID& category, std::u16string_view reference,
                  std::u16string* link);
NTSTATUS SetState(std::u16string_view link, bool enable);

// The interface's registry key (created when missing), where its values live: "FriendlyName"
// (REG_SZ) and the cached filter data "FilterData" (REG_BINARY).
NTSTATUS OpenKey(std::u16string_view link, ACCESS_MASK access, HANDLE* key);
NTSTATUS SetValue(std::u16string_view link, const char16_t* name, ULONG type, const void* data,
                  ULONG size);
// A value of the interface's key, when it exists with that type.
bool QueryValue(const Record& record, const char16_t* name, ULONG type, std::vector<uint8_t>* data);

// Matching is without regard to case and accepts the "\\?\" form of a link.
std::optional<Record> Find(std::u16string_view link);
// The interfaces of a category, of one physical device object (null: any), in registration order.
std::vector<Record> List(const GUID& category, PDEVICE_OBJECT pdo, bool includeInactive);
// Forgets the physical device object (it is going away); the records stay, inactive.
void ForgetDevice(PDEVICE_OBJECT pdo);

}  // namespace plat::ks::rt::interfaces
