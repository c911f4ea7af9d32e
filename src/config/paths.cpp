#include "config/paths.h"

#include <cstdlib>
#include <string>

#include "base/fileio.h"
#include "base/paths.h"
#ifdef _WIN32
#include "base/utf8.h"
#endif

namespace brindlemoor::config {
namespace {

constexpr unsigned kDirMode = 0700;

// The variable's value as UTF-8, empty when it is unset. Windows keeps the environment in UTF-16
// and gives the narrow calls the code page's text, which cannot hold every name, so there the
// wide value is read.
std::string env(const char* name) {
#ifdef _WIN32
  const wchar_t* value = ::_wgetenv(base::toWide(name).c_str());
  return value ? base::fromWide(value) : std::string();
#else
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
#endif
}

// The parent of the data directory. LOCALAPPDATA wins where it is set, as on Windows; otherwise
// the XDG data home, which is where Linux desktop programs keep per-user data.
base::Result<std::filesystem::path> appDataRoot() {
  if (std::string local = env("LOCALAPPDATA"); !local.empty()) {
    return base::pathFromUtf8(local);
  }
#ifdef _WIN32
  return base::fail("LOCALAPPDATA is not set");
#else
  if (std::string xdg = env("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') {
    return base::pathFromUtf8(xdg);
  }
  return base::pathFromUtf8(env("HOME")) / ".local" / "share";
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
