/*
 * Checks the retry loop around opening the clipboard with a fake opener and a fake sleeper, so no
 * test touches a real clipboard or waits. A Recorder counts the attempts, fails until a chosen one
 * and keeps the pauses it was asked for; each test hands its two callbacks to
 * openClipboardWithRetry and then compares the result with what was recorded.
 */
#include <gtest/gtest.h>

#include <vector>

#include "clipboard/open_retry.h"

namespace brindlemoor::clipboard {
namespace {

struct Recorder {
  int calls = 0;
  int succeedOn = 0;  // attempt number that succeeds; 0 never
  std::vector<std::chrono::milliseconds> sleeps = {};

  // The callbacks capture this, so the Recorder must outlive them and stay where it is while they
  // are in use.
  OpenFn open() {
    return [this]() -> base::Status {
      ++calls;
      if (calls == succeedOn) return {};
      return base::fail(base::Error::sentinel("access is denied"));
    };
  }
  SleepFn sleep() {
    return [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
  }
};

TEST(OpenClipboardWithRetry, SucceedsOnALaterAttempt) {
  Recorder r{.succeedOn = 3};
  EXPECT_TRUE(openClipboardWithRetry(kOpenAttempts, kOpenRetryDelay, r.open(), r.sleep()));
  EXPECT_EQ(r.calls, 3);
  // Pauses fall between attempts, so three calls leave two.
  EXPECT_EQ(r.sleeps, (std::vector<std::chrono::milliseconds>(2, kOpenRetryDelay)));
}

TEST(OpenClipboardWithRetry, GivesUpAfterTheLastAttemptWithoutAFinalPause) {
  Recorder r;
  auto result = openClipboardWithRetry(10, std::chrono::milliseconds(50), r.open(), r.sleep());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "OpenClipboard failed after 10 attempts: access is denied");
  ASSERT_NE(result.error().cause(), nullptr);
  EXPECT_EQ(result.error().cause()->message(), "access is denied");
  EXPECT_EQ(r.calls, 10);
  EXPECT_EQ(r.sleeps.size(), 9u);
}

TEST(OpenClipboardWithRetry, NoAttemptsNeverOpens) {
  for (int attempts : {0, -3}) {
    // The very first call would succeed, so a stray attempt would show up as success as well as in
    // the count.
    Recorder r{.succeedOn = 1};
    auto result = openClipboardWithRetry(attempts, kOpenRetryDelay, r.open(), r.sleep());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "OpenClipboard failed");
    EXPECT_EQ(r.calls, 0);
  }
}

}  // namespace
}  // namespace brindlemoor::clipboard
