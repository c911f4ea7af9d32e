#pragma once
// Cancellation contexts. A default Context is never cancelled; a CancelSource hands out contexts
// that become cancelled when it is cancelled. Background tasks poll or wait on the stop token.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace brindlemoor::base {

class Context {
 public:
  Context() = default;
  explicit Context(std::stop_token token) : token_(std::move(token)) {}

  bool cancelled() const { return token_.stop_requested(); }
  const std::stop_token& token() const { return token_; }

  // Sleeps for `duration` or until cancelled; returns false when cancelled.
  template <class Rep, class Period>
  bool sleepFor(std::chrono::duration<Rep, Period> duration) const {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    return !cv.wait_for(lock, token_, duration, [] { return false; });
  }

 private:
  std::stop_token token_;
};

class CancelSource {
 public:
  Context context() const { return Context(source_.get_token()); }
  void cancel() { source_.request_stop(); }

 private:
  std::stop_source source_;
};

}  // namespace brindlemoor::base
