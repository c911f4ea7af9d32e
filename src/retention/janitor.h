#pragma once
// The retention janitor: a background task that runs one clean-up pass at start and then once
// per interval. A pass always removes hard-expired entries and, while the auto-clean policy is
// enabled, old and little-used ones.

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "base/context.h"
#include "retention/deleter.h"

namespace brindlemoor::retention {

struct JanitorConfig {
  std::chrono::nanoseconds Interval{0};  // zero or less: 1 hour at start, unchanged on update
  bool Enabled = false;
  int MaxAgeDays = 0;
  int MinUsageCount = 0;
  std::function<void()> OnCleanup;  // after a policy step that removed entries; may be empty
};

inline constexpr std::chrono::nanoseconds kDefaultJanitorInterval = std::chrono::hours(1);

class Janitor {
 public:
  // Use StartJanitor; the deleter must outlive the janitor.
  Janitor(ExpiredDeleter& deleter, JanitorConfig config);
  // Stops the ticking task and waits for every pass still running.
  ~Janitor();
  Janitor(const Janitor&) = delete;
  Janitor& operator=(const Janitor&) = delete;

  // Takes the new policy (and a positive interval, which only later reads see: the running
  // timer keeps its period) and runs one extra pass at once on a task of its own. The callback
  // of `config` is ignored; the one given at start stays.
  void UpdateConfig(const JanitorConfig& config);

  // The current configuration, as a copy.
  JanitorConfig config() const;

  // One pass: the hard-expiration step, then the policy step when enabled.
  void run();

 private:
  friend std::unique_ptr<Janitor> StartJanitor(const base::Context&, ExpiredDeleter&,
                                               JanitorConfig);
  std::chrono::nanoseconds getInterval() const;
  void start(const base::Context& ctx);
  void tickLoop(std::stop_token stop, std::chrono::steady_clock::duration period);
  void reapFinishedPasses();

  ExpiredDeleter& deleter_;
  mutable std::shared_mutex mu_;
  JanitorConfig cfg_;

  struct ExtraPass {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex passesMu_;
  std::list<ExtraPass> extraPasses_;
  std::jthread ticker_;  // last member: stopped and joined first
};

// Makes the janitor and starts its task, which runs one pass at once and then one per interval
// until `ctx` is cancelled or the janitor is destroyed.
std::unique_ptr<Janitor> StartJanitor(const base::Context& ctx, ExpiredDeleter& deleter,
                                      JanitorConfig config);

}  // namespace brindlemoor::retention
