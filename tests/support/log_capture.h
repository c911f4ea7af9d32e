#pragma once
// Collects the messages the process logger receives while the object lives.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/logger.h"

namespace brindlemoor::testing {

class LogCapture {
 public:
  LogCapture() {
    base::Logger::instance().setTap([this](std::string_view message) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(message);
      arrived_.notify_all();
    });
  }
  ~LogCapture() { base::Logger::instance().setTap({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }

  // The number of messages that start with `prefix`.
  std::size_t count(std::string_view prefix) const {
    std::lock_guard lock(mu_);
    return countLocked(prefix);
  }

  // Waits until at least `n` messages start with `prefix` (logged on any thread); false when
  // `timeout` passes first.
  bool waitFor(std::string_view prefix, std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    return arrived_.wait_for(lock, timeout, [&] { return countLocked(prefix) >= n; });
  }

 private:
  std::size_t countLocked(std::string_view prefix) const {
    return static_cast<std::size_t>(std::count_if(
        lines_.begin(), lines_.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }

  mutable std::mutex mu_;
  mutable std::condition_variable arrived_;
  std::vector<std::string> lines_;
};

}  // namespace brindlemoor::testing
