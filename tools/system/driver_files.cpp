/*
 * Copies the status pictures from a folder fixed at build time into the system root folder under
 * the state directory, returning an empty string on success or the path and reason of the first
 * failure.
 */
#include "tools/system/driver_files.h"

#include <filesystem>
#include <system_error>

#include "platform/kernel/host/registry.h"

namespace qn::system {

namespace {
constexpr const char* kStatusPictures[] = {"NoSignal.png", "Unsupported.png", "Locking.png"};
}

std::string InstallDriverFiles() {
    namespace fs = std::filesystem;
    const fs::path target = fs::path(plat::registry::StateDirectory()) /
                            plat::registry::kSystemRootFolder / "Lumenvector";
    std::error_code error;
    fs::create_directories(target, error);
    if (error)
        return target.string() + ": " + error.message();
    for (const char* name : kStatusPictures) {
        const fs::path to = target / name;
        // A picture already there is kept, so a replaced one survives later runs.
        if (fs::exists(to, error))
            continue;
        fs::copy_file(fs::path(QN_DRIVER_FILES_DIR) / name, to, error);
        if (error)
            return to.string() + ": " + error.message();
    }
    return {};
}

}  // namespace qn::system
