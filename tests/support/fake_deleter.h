#pragma once
// A scripted deleter for janitor tests: fixed results, recorded calls, and a way to wait until a
// number of passes have reached it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "retention/deleter.h"

namespace brindlemoor::testing {

class FakeDeleter : public retention::ExpiredDeleter {
 public:
  struct PolicyCall {
    int maxAgeDays;
    int minUsage;
  };

  base::Result<std::int64_t> DeleteExpired(const base::Context&, const base::Time& now) override {
    {
      std::lock_guard lock(mu_);
      expiredTimes_.push_back(now);
      cv_.notify_all();
    }
    if (onExpired) onExpired();
    return expiredResult;
  }

  base::Result<std::int64_t> DeleteByRetentionPolicy(const base::Context&, int maxAgeDays,
                                                     int minUsage) override {
    std::lock_guard lock(mu_);
    policyCalls_.push_back({maxAgeDays, minUsage});
    cv_.notify_all();
    return policyResult;
  }

  // Waits until DeleteExpired has been called `count` times in all; false on timeout.
  bool waitForPasses(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return expiredTimes_.size() >= count; });
  }
  size_t passes() const {
    std::lock_guard lock(mu_);
    return expiredTimes_.size();
  }
  std::vector<PolicyCall> policyCalls() const {
    std::lock_guard lock(mu_);
    return policyCalls_;
  }
  std::vector<base::Time> expiredTimes() const {
    std::lock_guard lock(mu_);
    return expiredTimes_;
  }

  // Set before the janitor starts.
  base::Result<std::int64_t> expiredResult = 0;
  base::Result<std::int64_t> policyResult = 0;
  std::function<void()> onExpired;  // runs inside each pass's first step (e.g. to stall it)

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<base::Time> expiredTimes_;
  std::vector<PolicyCall> policyCalls_;
};

}  // namespace brindlemoor::testing
