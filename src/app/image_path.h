#pragma once
// Where the service may read image files from.

#include <filesystem>

namespace brindlemoor::app {

// True when `path`, with symbolic links resolved, names something strictly inside `imagesDir`.
bool isInsideImagesDir(const std::filesystem::path& imagesDir, const std::filesystem::path& path);

}  // namespace brindlemoor::app
