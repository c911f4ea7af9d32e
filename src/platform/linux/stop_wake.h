#pragma once
// A descriptor that becomes readable once a stop token is stopped, so that a thread blocked in
// poll() on its real work can also wake for a stop without polling on a timer. One eventfd,
// signalled by a stop callback; poll it beside the descriptors the thread waits on.

#include <optional>
#include <stop_token>

namespace brindlemoor::platform {

class StopWake {
 public:
  explicit StopWake(const std::stop_token& token);
  ~StopWake();
  StopWake(const StopWake&) = delete;
  StopWake& operator=(const StopWake&) = delete;

  // Readable once the token is stopped (at once when it already was); -1 when no eventfd could
  // be made, in which case the caller waits with a timeout of its own.
  int fd() const { return fd_; }

 private:
  struct Signal {
    int fd;
    void operator()() const noexcept;
  };

  int fd_ = -1;
  // Declared after fd_: the callback is removed (and waits for a running one) before the
  // descriptor is closed.
  std::optional<std::stop_callback<Signal>> callback_;
};

}  // namespace brindlemoor::platform
