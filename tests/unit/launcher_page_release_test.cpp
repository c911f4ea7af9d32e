// The delay before a hidden window's page is released, as the environment sets it.
#include <gtest/gtest.h>

#include <string>

#include "launcher/page_release.h"
#include "platform/desktop.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"

namespace brindlemoor::testing {
namespace {

using namespace std::chrono_literals;
using launcher::kReleasePageAfterVariable;

TEST(PageRelease, TakesWholeMillisecondsUpToADay) {
  // Both ends are taken: 0, and 86400000, which is 24 * 60 * 60 * 1000. A leading zero does not
  // make the number octal, so 060000 is 60000 ms.
  const std::pair<std::string, std::chrono::milliseconds> good[] = {
      {"0", 0ms}, {"250", 250ms}, {"060000", 60'000ms}, {"86400000", 86'400'000ms}};
  for (const auto& [text, delay] : good) {
    auto parsed = launcher::parseReleasePageAfter(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().message();
    EXPECT_EQ(*parsed, delay) << text;
  }
  // 86400001 is one past the day, and the last text has more digits than a 64-bit integer holds,
  // so it must be refused rather than wrap round.
  for (const std::string bad :
       {"", "-1", "+5", " 5", "5 ", "1.5", "5ms", "86400001", "99999999999999999999999"}) {
    auto parsed = launcher::parseReleasePageAfter(bad);
    ASSERT_FALSE(parsed) << "'" << bad << "' was taken";
    // The quotes are part of the search, so even the empty value must show up in the message, as
    // ''.
    EXPECT_NE(parsed.error().message().find("'" + bad + "'"), std::string::npos)
        << parsed.error().message();
  }
}

TEST(PageRelease, TheEnvironmentSetsTheDelayAndABadValueIsLoggedAndIgnored) {
  {
    ScopedEnv unset(kReleasePageAfterVariable, std::nullopt);
    EXPECT_EQ(launcher::releasePageAfter(), platform::kReleasePageAfter);
    EXPECT_EQ(platform::kReleasePageAfter, 60s);
  }
  {
    ScopedEnv set(kReleasePageAfterVariable, "1500");
    EXPECT_EQ(launcher::releasePageAfter(), 1500ms);
  }
  ScopedEnv bad(kReleasePageAfterVariable, "soon");
  // Has to exist before the call below, or the warning would be logged without being counted.
  LogCapture log;
  EXPECT_EQ(launcher::releasePageAfter(), platform::kReleasePageAfter);
  EXPECT_EQ(log.count("warning: BRINDLEMOOR_RELEASE_VIEW_AFTER_MS ignored: "), 1u);
}

}  // namespace
}  // namespace brindlemoor::testing
