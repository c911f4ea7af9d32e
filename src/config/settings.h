#pragma once
// The auto-clean policy and the one settings file that holds it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brindlemoor::config {

struct Settings {
  bool AutoCleanEnabled = false;
  std::int32_t AutoCleanDays = 7;
  std::int32_t AutoCleanUsage = 0;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// Encodes the settings in the file's exact form: two-space indent, no final line break.
std::string encodeSettings(const Settings& settings);

// Reads a settings file's text into `settings` by the file's reading rules: keys with a value of
// the right type are taken, the others keep their current values, and the first problem (text
// that cannot be read as JSON, or a mismatched value) is returned. Never throws.
base::Status decodeSettings(std::string_view text, Settings& settings);

class SettingsManager {
 public:
  // The manager for "settings.json" in `dataDir`, with defaults; call load() to read the file.
  explicit SettingsManager(std::filesystem::path dataDir);

  Settings Get() const;
  base::Status Save() const;
  base::Status UpdateRetention(bool enabled, std::int32_t days, std::int32_t usage);
  // Reads the file into the current settings. Only a regular file of at most 16 MiB is read: a
  // named pipe, a device or an oversized file fails at once and the settings stay as they were.
  base::Status load();

  const std::filesystem::path& filePath() const { return filePath_; }

 private:
  mutable std::shared_mutex mu_;
  mutable std::mutex saveMu_;  // saves hold the shared lock only; this keeps them apart
  std::filesystem::path filePath_;
  Settings settings_;
};

// Ensures the data directory, makes the manager and loads the file; a load failure is logged
// as a warning and the defaults stay. Fails only when the data directory cannot be ensured.
base::Result<std::unique_ptr<SettingsManager>> NewSettingsManager();

}  // namespace brindlemoor::config
