// The start of a fuzzer that uses the registry: its thread on the platform's clock, and a registry
// of its own in memory-backed storage (every registry change saves its file, so a disk would make
// each run slow), removed when the process exits.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/kernel/host/clock.h"
#include "platform/kernel/host/registry.h"

namespace qn::fuzz {

inline void StartWithScratchRegistry() {
    plat::clock::RegisterThread("fuzzer");
    static std::string directory;
    char name[] = "/dev/shm/qn-fuzz-registry-XXXXXX";
    if (::mkdtemp(name) == nullptr)
        std::abort();
    directory = name;
    if (plat::registry::OpenStateDirectory(directory) != STATUS_SUCCESS)
        std::abort();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    });
}

}  // namespace qn::fuzz
