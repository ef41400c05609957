// The registry of the process: its store, its lock and its file in the state directory.
#pragma once

#include <mutex>

#include "platform/kernel/src/registry_store.h"
#include "platform/kernel/status.h"

namespace plat::detail::reg {

// Every access to the store happens under this lock.
std::unique_lock<std::mutex> LockRegistry();
// The store (loading the default state directory when none is open). Needs the lock.
Store& CurrentStore();
// Writes the whole store to its file; STATUS_REGISTRY_IO_FAILED when that fails (or is
// refused, or injected), STATUS_INSUFFICIENT_RESOURCES when the store has grown beyond what
// its file may hold. Needs the lock.
NTSTATUS SaveStore();

// Live key objects (a state directory may change only when there are none).
void CountKeyObject(int delta);

// System time for last-write stamps.
int64_t SystemTimeNow();

}  // namespace plat::detail::reg
