#pragma once
// The dated log file of one start: "Brindlemoor-YYYY-MM-DD.log" (local date) in the logs folder.

#include <filesystem>

#include "base/error.h"

namespace brindlemoor::launcher {

std::filesystem::path logFilePath(const std::filesystem::path& logsDir);

// Opens the day's log file for appending (created with 0644 when missing, never truncated) and
// points the process logger at it. Returns the file's path.
base::Result<std::filesystem::path> attachLogFile(const std::filesystem::path& logsDir);

}  // namespace brindlemoor::launcher
