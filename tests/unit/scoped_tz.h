#pragma once
// Sets the process's TZ for the life of the object and restores the previous value, so that
// local-time code can be checked in zones east and west of UTC.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace brindlemoor::testing {

class ScopedTZ {
 public:
  explicit ScopedTZ(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTZ() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTZ(const ScopedTZ&) = delete;
  ScopedTZ& operator=(const ScopedTZ&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace brindlemoor::testing
