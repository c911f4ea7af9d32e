#include "config/paths.h"

#include <cstdlib>
#include <string_view>

#include "base/fileio.h"

namespace brindlemoor::config {
namespace {

constexpr unsigned kDirMode = 0700;

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// The parent of the data directory. LOCALAPPDATA wins where it is set, as on Windows; otherwise
// the XDG data home, which is where Linux desktop programs keep per-user data.
base::Result<std::filesystem::path> appDataRoot() {
  if (std::string_view local = env("LOCALAPPDATA"); !local.empty()) {
    return std::filesystem::path(local);
  }
#ifdef _WIN32
  return base::fail("LOCALAPPDATA is not set");
#else
  if (std::string_view xdg = env("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') {
    return std::filesystem::path(xdg);
  }
  return std::filesystem::path(env("HOME")) / ".local" / "share";
#endif
}

base::Result<std::filesystem::path> ensureSubdir(const char* name) {
  auto dataDir = EnsureDataDir();
  if (!dataDir) return dataDir;
  std::filesystem::path dir = *dataDir / name;
  if (auto made = base::makeDirs(dir, kDirMode); !made) return base::fail(made.error());
  return dir;
}

}  // namespace

base::Result<std::filesystem::path> DataDir() {
#ifdef _WIN32
  const char* homeVar = "USERPROFILE";
#else
  const char* homeVar = "HOME";
#endif
  if (env(homeVar).empty()) return base::fail("%userprofile% is not defined");
  auto root = appDataRoot();
  if (!root) return root;
  return (*root / "Brindlemoor").lexically_normal();
}

base::Result<std::filesystem::path> EnsureDataDir() {
  auto dir = DataDir();
  if (!dir) return dir;
  if (auto made = base::makeDirs(*dir, kDirMode); !made) return base::fail(made.error());
  return dir;
}

base::Result<std::filesystem::path> EnsureImagesDir() { return ensureSubdir("images"); }
base::Result<std::filesystem::path> EnsureLogsDir() { return ensureSubdir("logs"); }

}  // namespace brindlemoor::config
