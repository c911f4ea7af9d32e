#pragma once
// Sets (or unsets, with nullopt) an environment variable for the life of the object; TZ changes
// also re-read the zone. Values are UTF-8; on Windows they go through the wide environment, as
// the narrow one holds the code page's text.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#ifdef _WIN32
#include "base/utf8.h"
#endif

namespace brindlemoor::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), old_(get(name_)) {
    apply(value);
  }
  ~ScopedEnv() { apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
#ifdef _WIN32
  static std::optional<std::string> get(const std::string& name) {
    const wchar_t* value = ::_wgetenv(base::toWide(name).c_str());
    return value ? std::optional<std::string>(base::fromWide(value)) : std::nullopt;
  }
  void apply(const std::optional<std::string>& value) {
    // An empty value removes the variable.
    ::_wputenv_s(base::toWide(name_).c_str(), value ? base::toWide(*value).c_str() : L"");
    if (name_ == "TZ") ::tzset();
  }
#else
  static std::optional<std::string> get(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  void apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
    if (name_ == "TZ") ::tzset();
  }
#endif
  std::string name_;
  std::optional<std::string> old_;
};

// The variable that names the system's temporary folder (std::filesystem::temp_directory_path):
// Windows reads TMP first.
#ifdef _WIN32
inline constexpr const char* kTempFolderVariable = "TMP";
#else
inline constexpr const char* kTempFolderVariable = "TMPDIR";
#endif

}  // namespace brindlemoor::testing
