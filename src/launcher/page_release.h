#pragma once
// How long the window stays hidden before its page is released (see WindowSettings): a minute,
// or what BRINDLEMOOR_RELEASE_VIEW_AFTER_MS says, which tests and benchmarks set to see a
// release without waiting for it.

#include <chrono>
#include <string_view>

#include "base/error.h"

namespace brindlemoor::launcher {

inline constexpr const char* kReleasePageAfterVariable = "BRINDLEMOOR_RELEASE_VIEW_AFTER_MS";
// The longest delay the variable may ask for: a day.
inline constexpr std::chrono::milliseconds kMaxReleasePageAfter{24LL * 60 * 60 * 1000};

// The delay a value of the variable asks for: a whole number of milliseconds from 0 to a day,
// digits only.
base::Result<std::chrono::milliseconds> parseReleasePageAfter(std::string_view text);

// The delay for this run: the variable's when it is set and valid; otherwise the default, with
// a warning in the log for a value that could not be used.
std::chrono::milliseconds releasePageAfter();

}  // namespace brindlemoor::launcher
