#include "config/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/fileio.h"
#include "base/jsonread.h"
#include "base/logger.h"
#include "config/paths.h"

namespace brindlemoor::config {
namespace {

constexpr unsigned kFileMode = 0600;
// The file holds three short keys. Keys it does not know are read past, but a file of this size
// is no settings file and is not read (a huge one would only cost memory and time at start).
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{16} << 20;

// A settings file without its owner's write bit has been made read-only on purpose. The file is
// replaced by renaming a fresh copy over it, which the permission alone would not stop, so that
// choice is honoured here: saving fails the way opening the file for writing would.
base::Status refuseReadOnly(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    return base::fail(base::osError("open", path, EACCES));
  }
  return {};
}

}  // namespace

std::string encodeSettings(const Settings& s) {
  return fmt::format(
      "{{\n  \"autoCleanEnabled\": {},\n  \"autoCleanDays\": {},\n  \"autoCleanUsage\": {}\n}}",
      s.AutoCleanEnabled, s.AutoCleanDays, s.AutoCleanUsage);
}

base::Status decodeSettings(std::string_view text, Settings& settings) {
  base::JsonFields fields{
      {"autoCleanEnabled", base::JsonField::boolean(&settings.AutoCleanEnabled)},
      {"autoCleanDays", base::JsonField::int32(&settings.AutoCleanDays)},
      {"autoCleanUsage", base::JsonField::int32(&settings.AutoCleanUsage)},
  };
  return base::decodeJsonObject(text, "Settings", fields);
}

SettingsManager::SettingsManager(std::filesystem::path dataDir)
    : filePath_(std::move(dataDir) / "settings.json") {}

Settings SettingsManager::Get() const {
  std::shared_lock lock(mu_);
  return settings_;
}

base::Status SettingsManager::Save() const {
  std::shared_lock lock(mu_);
  std::lock_guard saving(saveMu_);
  if (auto writable = refuseReadOnly(filePath_); !writable) return writable;
  return base::writeFileAtomic(filePath_, encodeSettings(settings_), kFileMode);
}

base::Status SettingsManager::UpdateRetention(bool enabled, std::int32_t days, std::int32_t usage) {
  {
    std::unique_lock lock(mu_);
    settings_ = Settings{enabled, days, usage};
  }
  return Save();
}

base::Status SettingsManager::load() {
  std::unique_lock lock(mu_);
  auto data = base::readFile(filePath_, kMaxFileBytes);
  if (!data) return base::fail(data.error());
  return decodeSettings(*data, settings_);
}

base::Result<std::unique_ptr<SettingsManager>> NewSettingsManager() {
  auto dataDir = EnsureDataDir();
  if (!dataDir) return base::fail(dataDir.error());
  auto manager = std::make_unique<SettingsManager>(*dataDir);
  if (auto loaded = manager->load(); !loaded) {
    base::logf("warning: could not load settings.json (using defaults): {}",
               loaded.error().message());
  }
  return manager;
}

}  // namespace brindlemoor::config
