// Whole-file reads and atomic replacement of files in a directory.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/kernel/host/registry.h"

namespace plat::detail {

enum class ReadOutcome { Read, Missing, Failed };

// Reads a regular file (not through a symbolic link) of at most `maxBytes`; `cut` tells whether
// it was longer (then the first `maxBytes` are returned).
ReadOutcome ReadWholeFile(const std::string& path, size_t maxBytes, std::string& content, bool& cut,
                          std::string& error);

// Replaces directory/name with `content`: a temporary file in the same directory is written,
// flushed and renamed over the old file, then the directory is flushed. `hook`, when set, is
// called at each stage. On failure the temporary file is removed and the old file stays; once
// the rename is done the replacement counts as done.
bool ReplaceFileAtomically(const std::string& directory, const std::string& name,
                           std::string_view content,
                           const std::function<void(plat::registry::SaveStage)>& hook,
                           std::string& error);

// Removes temporary files left by processes that no longer run (a crash during a save).
void RemoveStaleTemporaryFiles(const std::string& directory, const std::string& name);

}  // namespace plat::detail
