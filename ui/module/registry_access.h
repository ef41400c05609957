// The registry as the module's registration uses it: keys below a root, string values, and the
// two deletions (a key that must be empty, and a whole tree). The Win32 binding implements it
// over the real registry; tests use an in-memory one. Results are HRESULTs.
#pragma once

#include <string>
#include <string_view>

#include "shared/extension/hresult.h"

namespace ui {

enum class RegistryRoot { kClassesRoot, kCurrentUserClasses, kLocalMachine };

class IRegistryAccess {
  public:
    virtual ~IRegistryAccess() = default;
    // Creates the key and any missing parents, or opens it when it exists.
    virtual ext::HRESULT CreateKey(RegistryRoot root, std::u16string_view path) = 0;
    // Sets a REG_SZ value of an existing key; an empty name is the key's unnamed value.
    virtual ext::HRESULT SetString(RegistryRoot root, std::u16string_view path,
                                   std::u16string_view name, std::u16string_view value) = 0;
    // Deletes a key that has no subkeys; fails when it has some or does not exist.
    virtual ext::HRESULT DeleteKey(RegistryRoot root, std::u16string_view path) = 0;
    // Deletes a key with everything below it.
    virtual ext::HRESULT DeleteTree(RegistryRoot root, std::u16string_view path) = 0;
};

}  // namespace ui
