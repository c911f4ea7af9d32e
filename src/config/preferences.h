#pragma once
// The user's choices other than the auto-clean policy (which settings.json keeps in its own fixed
// form): "preferences.json" beside settings.json, one JSON object. Each key the program knows has
// a rule its value must pass and, for some, a default; keys it does not know (written by a newer
// version) are kept as read and written back. The file is written whole, owner-only, through a
// temporary file, so a crash leaves the old file or the new one. A bad file never stops a start:
// its problem is reported once and the defaults stand in for what could not be read.

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brindlemoor::config {

using PreferenceValues = nlohmann::ordered_json;

class Preferences {
 public:
  // The preferences kept in "preferences.json" in `dataDir`, at their defaults until load().
  explicit Preferences(std::filesystem::path dataDir);

  // Reads the file. A missing file is no problem. A file that is no JSON object is set aside in
  // favour of the defaults; a known key whose value breaks its rule falls back to its default
  // while the other keys are taken. The first problem is returned (the caller logs it).
  base::Status load();

  // Every known key with its value (or its default, when it has one), then the unknown keys as
  // read.
  PreferenceValues All() const;

  // Sets each key of `changes` (null puts a key back to its default), then writes the file.
  // Every key must be known and its value pass the key's rule, or nothing changes and the first
  // refusal is returned: "unknown preference: <key>", "preference <key> must be <what>". A write
  // that fails leaves the values as they were.
  base::Status Update(const PreferenceValues& changes);

  const std::filesystem::path& filePath() const { return filePath_; }

 private:
  mutable std::mutex mu_;
  std::filesystem::path filePath_;
  PreferenceValues stored_ = PreferenceValues::object();  // what the file holds (no defaults)
};

// Makes the preferences of the data directory and loads them; a load problem is logged as a
// warning and the defaults stay. Fails only when the data directory cannot be ensured.
base::Result<std::unique_ptr<Preferences>> NewPreferences();

}  // namespace brindlemoor::config
