/*
 * Settles the page's release delay from the environment, with the platform's default for a
 * variable that is unset or unusable.
 */
#include "launcher/page_release.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "base/logger.h"
#include "platform/desktop.h"

namespace brindlemoor::launcher {

base::Result<std::chrono::milliseconds> parseReleasePageAfter(std::string_view text) {
  std::int64_t ms = 0;
  const char* end = text.data() + text.size();
  const bool digitsOnly =
      !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  // A number too big for 64 bits sets `failure` and leaves ms at 0, so the range test alone would
  // let it pass. from_chars takes a leading minus, which digitsOnly rules out. "86400000" passes,
  // "86400001" does not.
  auto [at, failure] = std::from_chars(text.data(), end, ms);
  if (!digitsOnly || failure != std::errc() || at != end || ms > kMaxReleasePageAfter.count()) {
    return base::fail("a whole number of milliseconds from 0 to " +
                      std::to_string(kMaxReleasePageAfter.count()) + " was expected, not '" +
                      std::string(text) + "'");
  }
  return std::chrono::milliseconds(ms);
}

std::chrono::milliseconds releasePageAfter() {
  const char* value = std::getenv(kReleasePageAfterVariable);
  if (value == nullptr) return platform::kReleasePageAfter;
  // A variable set to nothing is not null: it fails the parse and is warned about.
  auto parsed = parseReleasePageAfter(value);
  if (parsed) return *parsed;
  base::logf("warning: {} ignored: {}", kReleasePageAfterVariable, parsed.error().message());
  return platform::kReleasePageAfter;
}

}  // namespace brindlemoor::launcher
