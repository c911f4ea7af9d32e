#include "storage/image_paths.h"

#include <system_error>

namespace brindlemoor::storage {

namespace fs = std::filesystem;

std::optional<fs::path> resolveImagePath(const fs::path& imagesDir, const fs::path& path) {
  if (imagesDir.empty() || path.empty()) return std::nullopt;
  for (const fs::path& part : path) {
    if (part == "..") return std::nullopt;
  }
  std::error_code ec;
  fs::path dir = fs::weakly_canonical(imagesDir, ec);
  if (ec) return std::nullopt;
  fs::path file = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  // Resolution follows every link whose target exists; one still standing at the end is
  // dangling, and where it would lead once its target appears is unknown.
  if (fs::is_symlink(fs::symlink_status(file, ec))) return std::nullopt;
  fs::path rel = file.lexically_relative(dir);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  return file;
}

}  // namespace brindlemoor::storage
