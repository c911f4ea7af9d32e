/*
 * Compares two paths after making them absolute and resolving links, and answers false when either
 * is empty or cannot be resolved.
 */
#include "app/image_path.h"

#include <system_error>

namespace brindlemoor::app {

bool isInsideImagesDir(const std::filesystem::path& imagesDir, const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  if (imagesDir.empty() || path.empty()) return false;
  auto resolve = [](const fs::path& p, fs::path& out) {
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    if (ec) return false;
    out = fs::weakly_canonical(absolute, ec);
    return !ec;
  };
  fs::path dir, target;
  if (!resolve(imagesDir, dir) || !resolve(path, target)) return false;
  fs::path relative = target.lexically_relative(dir);
  if (relative.empty() || relative == ".") return false;
  // The first component is compared whole: "../x" lies outside, while a file named "..x" is still
  // inside.
  return *relative.begin() != "..";
}

}  // namespace brindlemoor::app
