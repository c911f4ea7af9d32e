/*
 * Exercises the retention janitor against a fake deleter, first one pass at a time and then with
 * passes on the janitor's own schedule. The table-driven cases call run() on the test's thread and
 * compare the log lines, the policy call and the callback count. The later tests mostly use
 * StartJanitor or UpdateConfig, follow progress through waitForPasses, and use the onExpired hook
 * to hold, slow or time a pass. Hooks are set before any pass can start, and the deleter, latches
 * and counters are declared before the janitor so that they outlive it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "retention/janitor.h"
#include "support/app_doubles.h"
#include "support/eventually.h"
#include "support/fake_deleter.h"

namespace brindlemoor::retention {
namespace {

using namespace std::chrono_literals;
using testing::FakeDeleter;

// The default interval of one hour is far longer than any test here, so a second pass can only
// come from an explicit request. Tests about ticking pass their own interval.
JanitorConfig policy(bool enabled, int days, int usage, std::function<void()> onCleanup = {},
                     std::chrono::nanoseconds interval = 1h) {
  return JanitorConfig{.Interval = interval,
                       .Enabled = enabled,
                       .MaxAgeDays = days,
                       .MinUsageCount = usage,
                       .OnCleanup = std::move(onCleanup)};
}

struct PassCase {
  const char* name;
  bool enabled;
  // What the fake answers to the hard-expiry request and, in the next field, to the retention
  // policy request. Either can hold an error in place of a count.
  base::Result<std::int64_t> expired;
  base::Result<std::int64_t> removed;
  std::vector<std::string> lines;  // after the starting line
  // When this is false, the policy result must have no effect. The policy-off cases set it to 5 so
  // that a stray call would show up as an extra log line or callback.
  bool policyCalled;
  int callbacks;
};

class JanitorPass : public ::testing::TestWithParam<PassCase> {};

TEST_P(JanitorPass, LogsAndCallsBack) {
  const PassCase& c = GetParam();
  FakeDeleter deleter;
  deleter.expiredResult = c.expired;
  deleter.policyResult = c.removed;
  int callbacks = 0;
  // A plain int is enough for the count, since run() makes the callback on this thread before it
  // returns.
  Janitor janitor(deleter, policy(c.enabled, 30, 2, [&] { ++callbacks; }));
  testing::LogCapture logs;
  janitor.run();

  std::vector<std::string> expected = {
      std::string("[janitor] starting background cycle (smart auto-clean enabled: ") +
      (c.enabled ? "true" : "false") + ", maxAge: 30 days, minUsage: 2)"};
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(testing::linesStartingWith(logs, "[janitor]"), expected);
  EXPECT_EQ(callbacks, c.callbacks);
  auto calls = deleter.policyCalls();
  // This has to stop the test on a mismatch, because the block below indexes the first call.
  ASSERT_EQ(calls.size(), c.policyCalled ? 1u : 0u);
  if (c.policyCalled) {
    EXPECT_EQ(calls[0].maxAgeDays, 30);
    EXPECT_EQ(calls[0].minUsage, 2);
  }
}

// An unexpected value converts to a Result whatever its value type, so one constant can fail the
// expiry step in one case and the policy step in another.
const auto kFailure = std::unexpected(base::Error("database is locked"));

// The cases pin down which counts matter. A hard-expiry count of 0 logs nothing, while a policy
// count of 0 still logs its line. Only entries removed by the policy trigger the callback:
// HardExpiredOnly removes 4 and expects 0 calls, PolicyOnRemovesThree removes 3 and expects one
// call, not three. An expiry error does not stop the policy step.
INSTANTIATE_TEST_SUITE_P(
    Cases, JanitorPass,
    ::testing::Values(PassCase{"PolicyOffNothingExpired", false, 0, 5, {}, false, 0},
                      PassCase{"PolicyOffSomeExpired",
                               false,
                               2,
                               5,
                               {"[janitor] cleaned up 2 hard-expired entries"},
                               false,
                               0},
                      PassCase{"PolicyOnNothingToDo",
                               true,
                               0,
                               0,
                               {"[janitor] auto-clean finished. removed 0 expired entries"},
                               true,
                               0},
                      PassCase{"PolicyOnRemovesThree",
                               true,
                               0,
                               3,
                               {"[janitor] auto-clean finished. removed 3 expired entries"},
                               true,
                               1},
                      PassCase{"HardExpiredOnly",
                               true,
                               4,
                               0,
                               {"[janitor] cleaned up 4 hard-expired entries",
                                "[janitor] auto-clean finished. removed 0 expired entries"},
                               true,
                               0},
                      PassCase{"FailingExpiryStillRunsThePolicy",
                               true,
                               kFailure,
                               1,
                               {"[janitor] hard-expiration cleanup error: database is locked",
                                "[janitor] auto-clean finished. removed 1 expired entries"},
                               true,
                               1},
                      PassCase{"FailingPolicy",
                               true,
                               0,
                               kFailure,
                               {"[janitor] auto-clean retention policy error: database is locked"},
                               true,
                               0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Janitor, ExpiryIsAskedWithTheCurrentUtcTime) {
  FakeDeleter deleter;
  Janitor janitor(deleter, policy(false, 7, 0));
  // Taken before the pass, so the time handed to the deleter can't be earlier than this one.
  base::Time before = base::nowUtc();
  janitor.run();
  auto times = deleter.expiredTimes();
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times[0].offsetSeconds, 0);
  EXPECT_GE(times[0].instant, before.instant);
}

TEST(Janitor, ZeroIntervalMeansOneHourAndTheFirstPassRunsAtOnce) {
  FakeDeleter deleter;
  base::CancelSource cancel;
  auto janitor = StartJanitor(cancel.context(), deleter, policy(false, 7, 0, {}, 0ns));
  EXPECT_EQ(janitor->config().Interval, 1h);
  EXPECT_TRUE(deleter.waitForPasses(1));
  // Leaves room for a wrong second pass: had the zero interval been used as it stands, further
  // passes would start within this time.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(deleter.passes(), 1u);
  cancel.cancel();
}

TEST(Janitor, TicksUntilTheContextEnds) {
  FakeDeleter deleter;
  std::latch release(1);
  deleter.onExpired = [&, pass = 0]() mutable {
    if (++pass == 4) release.wait();  // the fourth pass is under way when the context ends
  };
  base::CancelSource cancel;
  auto janitor = StartJanitor(cancel.context(), deleter, policy(false, 7, 0, {}, 10ms));
  // The fourth pass is still blocked in the hook here, so the fake must count a pass when it
  // starts, not when it ends.
  ASSERT_TRUE(deleter.waitForPasses(4));
  cancel.cancel();
  release.count_down();
  // Twenty periods: a janitor that ignored the cancellation would tick again meanwhile.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(deleter.passes(), 4u);
}

TEST(Janitor, TicksMissedDuringALongPassDoNotPileUp) {
  constexpr auto kPeriod = 50ms;
  FakeDeleter deleter;
  std::latch release(1);
  std::mutex mu;
  // Written on the janitor's thread and read on the test's thread, so each access holds the mutex.
  std::vector<std::chrono::steady_clock::time_point> started;
  deleter.onExpired = [&] {
    size_t pass = 0;
    {
      std::lock_guard lock(mu);
      started.push_back(std::chrono::steady_clock::now());
      pass = started.size();
    }
    // The wait uses the number copied out above, so the stalled pass does not hold the mutex.
    if (pass == 2) release.wait();  // the first ticked pass stalls
  };
  base::CancelSource cancel;
  auto janitor = StartJanitor(cancel.context(), deleter, policy(false, 7, 0, {}, kPeriod));
  ASSERT_TRUE(deleter.waitForPasses(2));
  std::this_thread::sleep_for(12 * kPeriod);  // at least twelve ticks fall due meanwhile
  release.count_down();
  // The one pending tick runs at once; the ticks after it keep to the period however late the
  // machine runs them, so two passes later a full period has passed. Missed ticks that piled up
  // would run back to back instead.
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mu);
    return started.size() >= 5;
  }));
  cancel.cancel();
  std::lock_guard lock(mu);
  // Index 0 is the immediate pass, 1 the stalled one, 2 the pending tick, and 3 and 4 the regular
  // ticks after it. For example, with a release near 655 ms, passes 2, 3 and 4 start near 655, 700
  // and 750 ms, a gap of 95 ms. Comparing 3 with 2 would not work, as that gap can be shorter than
  // a period.
  EXPECT_GE(started[4] - started[2], kPeriod);
}

TEST(Janitor, UpdateConfigRunsOneExtraPassAndKeepsTheTickingPeriod) {
  FakeDeleter deleter;
  // Gives the policy something to remove once it is switched on, so that the third pass must call
  // one of the two callbacks.
  deleter.policyResult = 3;
  std::atomic<int> startCallbacks{0}, updateCallbacks{0};
  base::CancelSource cancel;
  auto janitor = StartJanitor(cancel.context(), deleter,
                              policy(
                                  false, 7, 0, [&] { ++startCallbacks; }, 1h));
  ASSERT_TRUE(deleter.waitForPasses(1));

  // The zero interval is turned into one hour here too, just as at start. An update that changes
  // nothing still runs a pass.
  janitor->UpdateConfig(policy(false, 7, 0, {}, 0ns));  // same values
  ASSERT_TRUE(deleter.waitForPasses(2));
  EXPECT_EQ(janitor->config().Interval, 1h);

  // Capturing starts after the first two passes have logged their starting lines, so the first
  // match below belongs to the third pass.
  testing::LogCapture logs;
  janitor->UpdateConfig(policy(
      true, 14, 1, [&] { ++updateCallbacks; }, 10ms));
  ASSERT_TRUE(deleter.waitForPasses(3));
  // At the new 10 ms interval about fifteen ticks would fall due in this time. It also lets the
  // third pass get beyond the expiry step, where it is counted, to the policy and the callback.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(deleter.passes(), 3u);  // still ticking hourly
  EXPECT_EQ(janitor->config().Interval, 10ms);
  EXPECT_TRUE(janitor->config().Enabled);
  EXPECT_EQ(startCallbacks, 1);  // the callback given at start stays
  EXPECT_EQ(updateCallbacks, 0);
  EXPECT_EQ(testing::linesStartingWith(logs, "[janitor] starting").at(0),
            "[janitor] starting background cycle (smart auto-clean enabled: true, maxAge: 14 "
            "days, minUsage: 1)");
  cancel.cancel();
}

// The hook sets the flag only after 100 ms, while waitForPasses returns as soon as the pass has
// begun. The scope therefore ends with the pass still running, and the flag can be true afterwards
// only if the destructor waited for it. No ticking is started here, so the pass comes from
// UpdateConfig.
TEST(Janitor, DestroyingItWaitsForExtraPasses) {
  FakeDeleter deleter;
  std::atomic<bool> finished{false};
  deleter.onExpired = [&] {
    std::this_thread::sleep_for(100ms);
    finished = true;
  };
  {
    Janitor janitor(deleter, policy(false, 7, 0));
    janitor.UpdateConfig(policy(false, 7, 0));
    ASSERT_TRUE(deleter.waitForPasses(1));
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace brindlemoor::retention
