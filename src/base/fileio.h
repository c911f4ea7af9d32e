#pragma once
// Whole-file reads and writes. Writes go to a temporary file in the same folder, are flushed to
// disk and then renamed over the target, so a reader sees the old or the new content, never a mix.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brindlemoor::base {

Result<std::string> readFile(const std::filesystem::path& path);

// Writes `data` as the whole content of `path` with the given permission bits.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view data, unsigned mode);

// Creates `dir` and missing parents with the given permission bits; an existing directory is fine.
Status makeDirs(const std::filesystem::path& dir, unsigned mode);

// The message of an errno value in the style "open /x/y: permission denied".
Error osError(std::string_view operation, const std::filesystem::path& path, int err);

}  // namespace brindlemoor::base
