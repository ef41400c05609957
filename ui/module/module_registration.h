// What the module registers: its seven page classes (ProgIDs, CLSID keys with the in-process
// server and type library) and the six page registrations for the property sets, which the
// kernel-streaming proxy reads to offer the pages; and how it removes them again.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/ks/guid.h"
#include "ui/module/registry_access.h"

namespace ui {

struct PageClass {
    const char16_t* coclass;  // "QNCaptureInfoPage"
    GUID clsid;
    int scriptResource;
};

std::span<const PageClass> PageClasses();

inline constexpr GUID kTypeLibraryId = GuidFromText("7632B46E-EF02-410C-BA06-D9190AEF8E3C");

struct PageRegistration {
    const GUID* set;
    const PageClass* page;
    const char16_t* name;  // the page key's unnamed value
};

// In the order registration writes them.
std::span<const PageRegistration> PageRegistrations();

// "{3A45B930-FF5C-42AA-A5A2-43771B93EBEF}", as StringFromGUID2 writes it.
std::u16string GuidText(const GUID& guid);

// The classes' keys (per user: below the current user's classes) and then the six page
// registrations, always for the machine. The first failure ends it and is returned.
ext::HRESULT RegisterServer(IRegistryAccess& registry, std::u16string_view modulePath,
                            bool perUser);
// Removes the classes' keys and then the page registrations (Info, Input, HDMI, Video, Timing,
// OSD), each set's keys going only with its last page. Only the first part's result is returned.
ext::HRESULT UnregisterServer(IRegistryAccess& registry, bool perUser);
// DllInstall: "user" in any case registers per user; a failed install is undone.
ext::HRESULT InstallServer(IRegistryAccess& registry, std::u16string_view modulePath, bool install,
                           const char16_t* commandLine);

}  // namespace ui
