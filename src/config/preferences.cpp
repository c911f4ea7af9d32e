/*
 * Keeps the user's preferences in memory as one JSON object mirrored in a file, with a fixed rule
 * table deciding which values are accepted. Loading filters the file through that table and
 * installs what passes; updating checks a whole set of changes, writes the merged object and only
 * then adopts it. Defaults are never put into the stored object by this code: they are filled in
 * when the values are listed. One mutex guards the stored object, and factory code loads it before
 * handing it out.
 */
#include "config/preferences.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/fileio.h"
#include "base/jsonread.h"
#include "base/logger.h"
#include "config/paths.h"

namespace brindlemoor::config {
namespace {

constexpr unsigned kFileMode = 0600;
// A handful of short keys; anything this size is no preferences file and is not read.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 20;
constexpr std::int64_t kMaxWidth = 10000;

bool isTheme(const PreferenceValues& v) {
  if (!v.is_string()) return false;
  const auto& text = v.get_ref<const std::string&>();
  return text == "dark" || text == "light" || text == "system";
}
// Unsigned values are compared in their own type, so a huge one cannot turn negative in a signed
// conversion. The signed branch turns away negatives such as -1, and a floating-point 300.0 is
// refused although it is whole.
bool isWidth(const PreferenceValues& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t(kMaxWidth);
  if (v.is_number_integer()) return v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= kMaxWidth;
  return false;
}
bool isBoolean(const PreferenceValues& v) { return v.is_boolean(); }

// One key the program knows: the test its value must pass, what that test asks for (in the
// refusal's words), and its default, when it has one (a key without one is simply absent until
// set, and its reader keeps its own default).
struct Rule {
  std::string_view key;
  bool (*accepts)(const PreferenceValues&);
  std::string_view expected;
  std::optional<PreferenceValues> byDefault;
};

// The page's own choices: its theme, its column widths and whether the detail panel shows.
const std::array<Rule, 4>& rules() {
  static const std::array<Rule, 4> table = {{
      {"theme", isTheme, "\"dark\", \"light\" or \"system\"", PreferenceValues("system")},
      {"sidebarWidth", isWidth, "a whole number from 0 to 10000", std::nullopt},
      {"detailWidth", isWidth, "a whole number from 0 to 10000", std::nullopt},
      {"showDetailPanel", isBoolean, "true or false", PreferenceValues(true)},
  }};
  return table;
}

// The pointer leads into the static table, so it stays valid after the call; null means the key is
// unknown.
const Rule* ruleFor(std::string_view key) {
  const auto& table = rules();
  auto found = std::find_if(table.begin(), table.end(), [&](const Rule& r) { return r.key == key; });
  return found == table.end() ? nullptr : &*found;
}

base::Error refusal(const Rule& rule) {
  return base::Error(fmt::format("preference {} must be {}", rule.key, rule.expected));
}

}  // namespace

Preferences::Preferences(std::filesystem::path dataDir)
    : filePath_(std::move(dataDir) / "preferences.json") {}

base::Status Preferences::load() {
  std::error_code missing;
  // The error_code overload keeps a failed lookup from throwing.
  if (!std::filesystem::exists(filePath_, missing)) return {};  // nothing chosen yet
  auto text = base::readFile(filePath_, kMaxFileBytes);
  if (!text) return base::fail(text.error());
  auto parsed = base::parseJson(*text);
  if (!parsed) return base::fail(base::wrap("reading preferences.json", parsed.error()));
  if (!parsed->is_object()) return base::fail("preferences.json holds no JSON object");

  // Starts as success and takes the first refusal only. With theme "blue" and showDetailPanel
  // false, the theme is dropped and reported while the false is still kept.
  base::Status problem;
  PreferenceValues kept = PreferenceValues::object();
  for (const auto& [key, value] : parsed->items()) {
    const Rule* rule = ruleFor(key);
    if (rule != nullptr && !rule->accepts(value)) {
      if (problem) problem = base::fail(refusal(*rule));
      continue;  // back to its default
    }
    kept[key] = value;
  }
  // Locked only for the swap, so reading and parsing hold up no other caller. The earlier failure
  // returns leave the stored values untouched.
  std::lock_guard lock(mu_);
  stored_ = std::move(kept);
  return problem;
}

PreferenceValues Preferences::All() const {
  std::lock_guard lock(mu_);
  PreferenceValues all = PreferenceValues::object();
  // Known keys come out in table order, since ordered_json keeps insertion order. An unset width
  // has no default and is left out.
  for (const Rule& rule : rules()) {
    if (auto value = stored_.find(rule.key); value != stored_.end()) {
      all[std::string(rule.key)] = *value;
    } else if (rule.byDefault) {
      all[std::string(rule.key)] = *rule.byDefault;
    }
  }
  for (const auto& [key, value] : stored_.items()) {
    if (ruleFor(key) == nullptr) all[key] = value;
  }
  return all;
}

base::Status Preferences::Update(const PreferenceValues& changes) {
  if (!changes.is_object()) return base::fail("preferences must be a JSON object");
  // Everything is checked before anything is changed, and without the lock, as the rule table is
  // constant. Null skips the rule because it means removal.
  for (const auto& [key, value] : changes.items()) {
    const Rule* rule = ruleFor(key);
    if (rule == nullptr) return base::fail(fmt::format("unknown preference: {}", key));
    if (!value.is_null() && !rule->accepts(value)) return base::fail(refusal(*rule));
  }
  // Held through the file write, so concurrent updates run one after another and each builds on
  // the values the previous one saved.
  std::lock_guard lock(mu_);
  PreferenceValues next = stored_;
  for (const auto& [key, value] : changes.items()) {
    if (value.is_null()) {
      // Erasing a key that was never set does nothing.
      next.erase(key);
    } else {
      next[key] = value;
    }
  }
  auto written = base::writeFileAtomic(filePath_, next.dump(2), kFileMode);
  if (!written) return base::fail(base::wrap("saving preferences.json", written.error()));
  stored_ = std::move(next);
  return {};
}

base::Result<std::unique_ptr<Preferences>> NewPreferences() {
  auto dataDir = EnsureDataDir();
  if (!dataDir) return base::fail(dataDir.error());
  auto preferences = std::make_unique<Preferences>(*dataDir);
  if (auto loaded = preferences->load(); !loaded) {
    base::logf("warning: could not read every preference (defaults in their place): {}",
               loaded.error().message());
  }
  return preferences;
}

}  // namespace brindlemoor::config
