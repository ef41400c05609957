// The state directory as tests, tools and the rest of the platform see it: where the registry
// is kept (the file registry.reg) and where \SystemRoot\... files live (the folder SystemRoot).
//
// The registry lives in memory and is saved to its file before every successful change
// returns: a temporary file beside it is written and flushed, renamed over the old file, and the
// directory flushed, so a crash at any point leaves either the old or the new file. A change
// whose save fails is undone and its call fails with STATUS_REGISTRY_IO_FAILED. A file that is
// not entirely valid loads what is, keeps a copy of the original beside it
// (registry.reg.corrupt, then .corrupt.1 and so on) and is saved again at once without the
// invalid parts. A file that cannot be read at all is never overwritten: changes then fail.
//
// When a host opens no state directory, the first use takes $QN_STATE_DIR when it is set, or
// else a fresh directory under /tmp that is removed when the process exits.
//
// Fault points (see faults.h); an injected failure makes the call fail with the status shown and
// change nothing:
//   "registry.open"    ZwOpenKey, IoOpenDeviceRegistryKey      STATUS_INSUFFICIENT_RESOURCES
//   "registry.create"  ZwCreateKey                             STATUS_INSUFFICIENT_RESOURCES
//   "registry.query"   ZwQueryValueKey, ZwQueryKey, ZwEnumerateKey, ZwEnumerateValueKey
//                                                              STATUS_INSUFFICIENT_RESOURCES
//   "registry.set"     ZwSetValueKey                           STATUS_INSUFFICIENT_RESOURCES
//   "registry.delete"  ZwDeleteValueKey, ZwDeleteKey           STATUS_INSUFFICIENT_RESOURCES
//   "registry.save"    every save of the file (the change is undone)  STATUS_REGISTRY_IO_FAILED
//   "file.open"        ZwCreateFile                            STATUS_INSUFFICIENT_RESOURCES
//   "file.read"        ZwReadFile                              STATUS_IO_DEVICE_ERROR
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

namespace plat::registry {

inline constexpr const char* kFaultOpen = "registry.open";
inline constexpr const char* kFaultCreate = "registry.create";
inline constexpr const char* kFaultQuery = "registry.query";
inline constexpr const char* kFaultSet = "registry.set";
inline constexpr const char* kFaultDelete = "registry.delete";
inline constexpr const char* kFaultSave = "registry.save";
inline constexpr const char* kFaultFileOpen = "file.open";
inline constexpr const char* kFaultFileRead = "file.read";

inline constexpr const char* kStoreFileName = "registry.reg";
inline constexpr const char* kSystemRootFolder = "SystemRoot";

// Uses `directory` (created when missing) from now on and loads its registry. Fails with
// STATUS_INVALID_DEVICE_STATE while registry key handles are open, and with
// STATUS_OBJECT_PATH_NOT_FOUND when the directory cannot be created or opened.
NTSTATUS OpenStateDirectory(const std::string& directory);
// Forgets the directory and the registry in memory (the next use opens the default one).
// STATUS_INVALID_DEVICE_STATE while key handles are open.
NTSTATUS CloseStateDirectory();
// Throws away the registry in memory (volatile keys included) and loads the file again, as a
// restart would. STATUS_INVALID_DEVICE_STATE while key handles are open.
NTSTATUS Reload();
// The state directory (opening the default one when none is open).
std::string StateDirectory();
std::string StoreFilePath();
// Registry key objects alive (handles, and references taken from handles).
size_t OpenKeyCount();

// What the last load found.
struct LoadReport {
    bool fileFound = false;
    bool corrupt = false;  // parts of the file were not valid and were left out
    std::string keptCopy;  // the copy of the original file, when corrupt
    size_t problemCount = 0;
    std::vector<std::string> problems;  // the first few, "line N: what"
    bool savesRefused = false;          // the file (or its copy) could not be handled
};
LoadReport LastLoad();

// Points of a save at which a test may stop the process (from the hook, e.g. with _exit in a
// forked child) to see what a crash there leaves behind.
enum class SaveStage {
    TemporaryCreated,      // the temporary file exists, empty
    TemporaryHalfWritten,  // half of the new content is in the temporary file
    TemporaryFlushed,      // all of it, flushed, not yet renamed
    Renamed,               // the temporary file has replaced the old one
    DirectoryFlushed,      // the rename is flushed: the save is complete
};
using SaveHook = std::function<void(SaveStage)>;
// Called at each stage of every registry save, with the registry locked (the hook must not call
// into the registry); an empty hook removes it.
void SetSaveHook(SaveHook hook);

// Opens a key by absolute path (\Registry\...), creating every missing key on the way, as the
// system does for the keys it owns (device instance keys, interface keys, service keys).
// `disposition` (optional) tells whether the last key was created.
NTSTATUS CreateKeyPath(std::u16string_view path, ULONG desiredAccess, HANDLE* handle,
                       ULONG* disposition = nullptr);

}  // namespace plat::registry
