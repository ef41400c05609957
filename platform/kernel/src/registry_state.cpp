/*
 * Holds the one registry store of the process in memory and mirrors it to a single text file in a
 * state directory. A caller takes the lock from LockRegistry, reaches the store through
 * CurrentStore and, after changing it, calls SaveStore, which formats the whole store and replaces
 * the file atomically. The first use with no open directory opens a default one. Load decides,
 * from how the reading went, whether later saves are permitted. Opening, closing and reloading
 * replace the store object, so they are refused while the key object count is not zero.
 */
#include "platform/kernel/src/registry_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/kernel/host/faults.h"
#include "platform/kernel/host/registry.h"
#include "platform/kernel/src/atomic_file.h"
#include "platform/kernel/src/registry_file.h"
#include "platform/kernel/time.h"

namespace plat::detail::reg {
namespace {

using plat::registry::LoadReport;

constexpr int kMaxCorruptCopies = 100;

struct Registry {
    std::mutex lock;
    bool open = false;
    std::string directory;
    std::unique_ptr<Store> store;
    LoadReport lastLoad;
    plat::registry::SaveHook hook;
    // Atomic because CountKeyObject changes it without taking the lock.
    std::atomic<long> keyObjects{0};
};

// Allocated once and never deleted, so code that runs during process exit can still use it.
Registry& R() {
    static auto* registry = new Registry;
    return *registry;
}

// The directory made under /tmp for a process that opened none, removed when it exits.
std::string g_temporaryDirectory;
pid_t g_temporaryOwner = 0;

void RemoveTemporaryDirectory() {
    // A forked child inherits the name and the exit handler; the process id check keeps it from
    // deleting its parent's directory.
    if (g_temporaryDirectory.empty() || ::getpid() != g_temporaryOwner)
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_temporaryDirectory, ec);
}

// Made when missing; empty when it cannot be.
std::string DefaultDirectory() {
    // An unset or empty variable falls through to the temporary directory, but one naming a
    // directory that cannot be made gives an empty result, with no fallback to /tmp.
    if (const char* env = std::getenv("QN_STATE_DIR"); env != nullptr && env[0] != 0) {
        std::error_code ec;
        std::filesystem::create_directories(env, ec);
        return std::filesystem::is_directory(env, ec) ? env : "";
    }
    // Made once per process and then reused, so opening the default again after a close finds the
    // file saved earlier, and the exit handler is registered once.
    if (g_temporaryDirectory.empty()) {
        char name[] = "/tmp/qn-state-XXXXXX";
        if (::mkdtemp(name) == nullptr)
            return {};
        g_temporaryDirectory = name;
        g_temporaryOwner = ::getpid();
        std::atexit(RemoveTemporaryDirectory);
    }
    return g_temporaryDirectory;
}

std::string StorePath(const Registry& r) {
    return r.directory + "/" + plat::registry::kStoreFileName;
}

// Keeps the original of a corrupt file beside it, under the first free copy name (the last
// name is reused once all are taken). Returns the copy's path, or nothing.
std::string KeepCopy(const Registry& r, const std::string& content, bool cut) {
    const std::string original = StorePath(r);
    std::string copy;
    // With i = 0 the name ends in ".corrupt", with i = 1 in ".corrupt.1", and so on up to
    // ".corrupt.99".
    for (int i = 0; i < kMaxCorruptCopies; ++i) {
        copy = original + ".corrupt";
        if (i > 0) {
            copy += '.';
            copy += std::to_string(i);
        }
        struct stat st;
        // lstat does not follow links, so a dangling symbolic link counts as taken. So does a name
        // whose check fails with an error other than ENOENT.
        if (::lstat(copy.c_str(), &st) != 0 && errno == ENOENT)
            break;
        // link() fails when its target exists, so the last name has to be freed first.
        if (i == kMaxCorruptCopies - 1)
            ::unlink(copy.c_str());
    }
    // A hard link keeps the original exactly, whatever its size.
    if (::link(original.c_str(), copy.c_str()) == 0)
        return copy;
    if (cut)
        return {};  // only part of it is in memory
    std::string error;
    // Drops the directory and the slash: for "/state" (6 characters) the name starts at offset 7.
    const std::string name = copy.substr(r.directory.size() + 1);
    if (!ReplaceFileAtomically(r.directory, name, content, nullptr, error))
        return {};
    return copy;
}

// Starts from a new store holding just the fixed keys, so each early return leaves a store that
// works in memory. Needs the lock, and r.open must already be true.
void Load(Registry& r) {
    r.store = std::make_unique<Store>();
    r.lastLoad = LoadReport{};
    if (r.directory.empty()) {
        r.lastLoad.savesRefused = true;
        r.lastLoad.problems.push_back("no state directory could be made");
        return;
    }
    RemoveStaleTemporaryFiles(r.directory, plat::registry::kStoreFileName);
    std::string content;
    std::string error;
    bool cut = false;
    switch (ReadWholeFile(StorePath(r), kMaxStoreTextBytes, content, cut, error)) {
        // A missing file is no problem: saves stay permitted and the first one creates it.
        case ReadOutcome::Missing:
            return;
        case ReadOutcome::Failed:
            // Never overwrite what could not be read.
            r.lastLoad.fileFound = true;
            r.lastLoad.savesRefused = true;
            r.lastLoad.problemCount = 1;
            r.lastLoad.problems.push_back(error);
            return;
        case ReadOutcome::Read:
            break;
    }
    r.lastLoad.fileFound = true;
    ParseResult parsed = ParseStoreText(content, *r.store, SystemTimeNow());
    // A cut file counts as one more problem, so 2 parse problems and a cut make 3. Even a cut file
    // that parses without complaint is thereby treated as corrupt.
    r.lastLoad.problemCount = parsed.problemCount + (cut ? 1 : 0);
    r.lastLoad.problems = std::move(parsed.problems);
    if (cut)
        r.lastLoad.problems.push_back("the file is larger than a store may be");
    if (r.lastLoad.problemCount == 0)
        return;
    r.lastLoad.corrupt = true;
    r.lastLoad.keptCopy = KeepCopy(r, content, cut);
    // Without a copy the file on disk is the only original, so saves are refused rather than
    // overwrite it.
    if (r.lastLoad.keptCopy.empty()) {
        r.lastLoad.savesRefused = true;
        return;
    }
    // Write back what was valid, so that the next start finds a clean file.
    SaveStore();
}

void EnsureOpen(Registry& r) {
    if (r.open)
        return;
    r.directory = DefaultDirectory();
    // Set before Load, because Load may call SaveStore, which calls EnsureOpen again and would
    // otherwise recurse.
    r.open = true;
    Load(r);
}

}  // namespace

std::unique_lock<std::mutex> LockRegistry() {
    return std::unique_lock(R().lock);
}

// The reference holds until the store is next opened, closed or reloaded, since each of these
// destroys the object.
Store& CurrentStore() {
    Registry& r = R();
    EnsureOpen(r);
    return *r.store;
}

// A failure leaves the store in memory as the caller changed it; undoing the change is up to the
// caller.
NTSTATUS SaveStore() {
    Registry& r = R();
    EnsureOpen(r);
    if (r.lastLoad.savesRefused)
        return STATUS_REGISTRY_IO_FAILED;
    if (plat::faults::ShouldFail(plat::registry::kFaultSave))
        return STATUS_REGISTRY_IO_FAILED;
    const std::string text = FormatStoreText(*r.store);
    // Load reads with the same limit, so a longer text would come back cut and be taken for
    // corrupt.
    if (text.size() > kMaxStoreTextBytes)
        return STATUS_INSUFFICIENT_RESOURCES;
    std::string error;
    if (!ReplaceFileAtomically(r.directory, plat::registry::kStoreFileName, text, r.hook, error)) {
        return STATUS_REGISTRY_IO_FAILED;
    }
    return STATUS_SUCCESS;
}

void CountKeyObject(int delta) {
    R().keyObjects.fetch_add(delta, std::memory_order_relaxed);
}

int64_t SystemTimeNow() {
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    return now.QuadPart;
}

}  // namespace plat::detail::reg

namespace plat::registry {

using plat::detail::reg::R;

NTSTATUS OpenStateDirectory(const std::string& directory) {
    auto& r = R();
    std::lock_guard lock(r.lock);
    if (r.keyObjects.load() != 0)
        return STATUS_INVALID_DEVICE_STATE;
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    // The error of create_directories is ignored, as this check decides. It comes before r
    // changes, so a failed open keeps the current store.
    if (directory.empty() || !std::filesystem::is_directory(directory, ec)) {
        return STATUS_OBJECT_PATH_NOT_FOUND;
    }
    r.directory = directory;
    r.open = true;
    plat::detail::reg::Load(r);
    return STATUS_SUCCESS;
}

// Saves nothing: changes not yet written are dropped. The save hook stays set, and the next use
// opens the default directory.
NTSTATUS CloseStateDirectory() {
    auto& r = R();
    std::lock_guard lock(r.lock);
    if (r.keyObjects.load() != 0)
        return STATUS_INVALID_DEVICE_STATE;
    r.open = false;
    r.directory.clear();
    r.store.reset();
    r.lastLoad = LoadReport{};
    return STATUS_SUCCESS;
}

NTSTATUS Reload() {
    auto& r = R();
    std::lock_guard lock(r.lock);
    if (r.keyObjects.load() != 0)
        return STATUS_INVALID_DEVICE_STATE;
    // EnsureOpen loads by itself, so calling Load as well would read the file twice.
    if (!r.open) {
        plat::detail::reg::EnsureOpen(r);
    } else {
        plat::detail::reg::Load(r);
    }
    return STATUS_SUCCESS;
}

std::string StateDirectory() {
    auto& r = R();
    std::lock_guard lock(r.lock);
    plat::detail::reg::EnsureOpen(r);
    return r.directory;
}

std::string StoreFilePath() {
    auto& r = R();
    std::lock_guard lock(r.lock);
    plat::detail::reg::EnsureOpen(r);
    return plat::detail::reg::StorePath(r);
}

size_t OpenKeyCount() {
    return static_cast<size_t>(R().keyObjects.load());
}

// Does not open anything: before the first use, or after a close, the report is a default one.
LoadReport LastLoad() {
    auto& r = R();
    std::lock_guard lock(r.lock);
    return r.lastLoad;
}

void SetSaveHook(SaveHook hook) {
    auto& r = R();
    std::lock_guard lock(r.lock);
    r.hook = std::move(hook);
}

}  // namespace plat::registry
