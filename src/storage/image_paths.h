#pragma once
// Where image files may be touched. An entry's content is only a text: any entry can be retyped
// to "image", so the path an image entry names must be checked before its file is read or
// deleted, or a clip's text could point at any file of the user.

#include <filesystem>
#include <optional>

namespace brindlemoor::storage {

// The file `path` resolved (absolute, symbolic links followed, "." folded) when it lies strictly
// inside `imagesDir` (resolved the same way); nothing when it lies elsewhere, names a ".."
// component, is the directory itself, is a dangling symbolic link, or either path cannot be
// resolved. An empty `imagesDir` contains nothing. A missing file is fine as long as its
// resolved place is inside. Callers act on the resolved path.
std::optional<std::filesystem::path> resolveImagePath(const std::filesystem::path& imagesDir,
                                                      const std::filesystem::path& path);

inline bool isInsideImagesDir(const std::filesystem::path& imagesDir,
                              const std::filesystem::path& path) {
  return resolveImagePath(imagesDir, path).has_value();
}

}  // namespace brindlemoor::storage
