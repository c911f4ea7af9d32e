#pragma once
// File permission checks shared by the unit tests (the integration scripts have file_mode in
// tests/support/integration.sh for the same check from outside).

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace brindlemoor::testing {

// The permission bits of `path` (0600, 0700, ...), or nothing when it cannot be read, so that a
// missing file never passes for a mode.
inline std::optional<unsigned> fileMode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 0777;
}

// The mode a file created with `requested` gets under the process's umask.
inline unsigned underUmask(unsigned requested) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return requested & ~mask;
}

// Sets the process's umask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

}  // namespace brindlemoor::testing
