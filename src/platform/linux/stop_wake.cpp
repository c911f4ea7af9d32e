/*
 * Turns a stop request into a write to an eventfd that nothing here drains, so it stays readable.
 */
#include "platform/linux/stop_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace brindlemoor::platform {

StopWake::StopWake(const std::stop_token& token) : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // Runs Signal right here if the token is already stopped.
  if (fd_ >= 0) callback_.emplace(token, Signal{fd_});
}

StopWake::~StopWake() {
  callback_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void StopWake::Signal::operator()() const noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(fd, &one, sizeof one);
}

}  // namespace brindlemoor::platform
