#include "retention/janitor.h"

#include <algorithm>
#include <condition_variable>

#include "base/logger.h"

namespace brindlemoor::retention {

using Clock = std::chrono::steady_clock;

Janitor::Janitor(ExpiredDeleter& deleter, JanitorConfig config)
    : deleter_(deleter), cfg_(std::move(config)) {
  if (cfg_.Interval <= std::chrono::nanoseconds::zero()) cfg_.Interval = kDefaultJanitorInterval;
}

Janitor::~Janitor() {
  ticker_ = std::jthread();  // requests stop and joins before the passes are waited for
  std::lock_guard lock(passesMu_);
  extraPasses_.clear();
}

std::unique_ptr<Janitor> StartJanitor(const base::Context& ctx, ExpiredDeleter& deleter,
                                      JanitorConfig config) {
  auto janitor = std::make_unique<Janitor>(deleter, std::move(config));
  janitor->start(ctx);
  return janitor;
}

void Janitor::start(const base::Context& ctx) {
  // The period is fixed here, when the janitor starts: a policy change that arrives later, even
  // before the task has run, must not change the ticking. A century bounds it so that tick
  // times cannot overflow the clock.
  const auto period = std::min(std::chrono::duration_cast<Clock::duration>(getInterval()),
                               Clock::duration(std::chrono::hours(24 * 365 * 100)));
  ticker_ = std::jthread([this, period, outer = ctx.token()](std::stop_token own) {
    // Either the caller's context or the janitor's own end stops the task.
    std::stop_source both;
    std::stop_callback fromOuter(outer, [&both] { both.request_stop(); });
    std::stop_callback fromOwn(own, [&both] { both.request_stop(); });
    tickLoop(both.get_token(), period);
  });
}

// Ticks fall at start + k * period. Like a ticker with room for one pending tick: a tick that
// falls due while a pass runs is taken as soon as the pass ends, and any further ones are
// dropped, so passes never pile up.
void Janitor::tickLoop(std::stop_token stop, Clock::duration period) {
  const Clock::time_point origin = Clock::now();
  run();
  if (stop.stop_requested()) return;
  auto firstTickAfter = [&](Clock::time_point t) {
    return origin + ((t - origin) / period + 1) * period;
  };
  Clock::time_point next = origin + period;
  std::mutex m;
  std::condition_variable_any cv;
  while (true) {
    {
      std::unique_lock lock(m);
      cv.wait_until(lock, stop, next, [] { return false; });
      if (stop.stop_requested()) return;
    }
    Clock::time_point taken = Clock::now();
    next = firstTickAfter(taken);
    run();
  }
}

std::chrono::nanoseconds Janitor::getInterval() const {
  std::shared_lock lock(mu_);
  return cfg_.Interval;
}

JanitorConfig Janitor::config() const {
  std::shared_lock lock(mu_);
  return cfg_;
}

void Janitor::run() {
  const JanitorConfig cfg = config();  // one consistent reading for the whole pass
  base::logf(
      "[janitor] starting background cycle (smart auto-clean enabled: {}, maxAge: {} days, "
      "minUsage: {})",
      cfg.Enabled, cfg.MaxAgeDays, cfg.MinUsageCount);

  const base::Context never;
  if (auto expired = deleter_.DeleteExpired(never, base::nowUtc()); !expired) {
    base::logf("[janitor] hard-expiration cleanup error: {}", expired.error().message());
  } else if (*expired > 0) {
    base::logf("[janitor] cleaned up {} hard-expired entries", *expired);
  }

  if (!cfg.Enabled) return;
  auto removed = deleter_.DeleteByRetentionPolicy(never, cfg.MaxAgeDays, cfg.MinUsageCount);
  if (!removed) {
    base::logf("[janitor] auto-clean retention policy error: {}", removed.error().message());
    return;
  }
  base::logf("[janitor] auto-clean finished. removed {} expired entries", *removed);
  if (*removed > 0 && cfg.OnCleanup) cfg.OnCleanup();
}

void Janitor::UpdateConfig(const JanitorConfig& config) {
  {
    std::unique_lock lock(mu_);
    if (config.Interval > std::chrono::nanoseconds::zero()) cfg_.Interval = config.Interval;
    cfg_.Enabled = config.Enabled;
    cfg_.MaxAgeDays = config.MaxAgeDays;
    cfg_.MinUsageCount = config.MinUsageCount;
  }
  std::lock_guard lock(passesMu_);
  reapFinishedPasses();
  auto done = std::make_shared<std::atomic<bool>>(false);
  extraPasses_.push_back({done, std::jthread([this, done] {
                            run();
                            done->store(true);
                          })});
}

// Joins the extra passes that have ended, so their threads do not accumulate.
void Janitor::reapFinishedPasses() {
  extraPasses_.remove_if([](const ExtraPass& pass) { return pass.done->load(); });
}

}  // namespace brindlemoor::retention
