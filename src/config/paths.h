#pragma once
// The per-user data directory and its subdirectories. Nothing is cached: every call resolves
// the environment again.

#include <filesystem>

#include "base/error.h"

namespace brindlemoor::config {

// LOCALAPPDATA joined with "Brindlemoor". On Linux, when LOCALAPPDATA is unset, the XDG data
// home ($XDG_DATA_HOME, else ~/.local/share) stands in for it.
base::Result<std::filesystem::path> DataDir();
base::Result<std::filesystem::path> EnsureDataDir();
base::Result<std::filesystem::path> EnsureImagesDir();
base::Result<std::filesystem::path> EnsureLogsDir();

}  // namespace brindlemoor::config
