#include <gtest/gtest.h>
#include <poll.h>

#include <stop_token>
#include <thread>

#include "platform/linux/stop_wake.h"

namespace brindlemoor::platform {
namespace {

bool readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN) != 0;
}

TEST(StopWake, TheDescriptorTurnsReadableOnlyWithTheStop) {
  std::stop_source running;
  const StopWake quiet(running.get_token());
  ASSERT_GE(quiet.fd(), 0);
  EXPECT_FALSE(readable(quiet.fd(), 0));

  std::stop_source stopped;
  stopped.request_stop();
  const StopWake late(stopped.get_token());
  EXPECT_TRUE(readable(late.fd(), 0)) << "a token stopped before the wake was made";

  // A waiter with no timeout at all is woken by a stop from another thread.
  std::jthread stopper([&running] { running.request_stop(); });
  EXPECT_TRUE(readable(quiet.fd(), -1));
}

}  // namespace
}  // namespace brindlemoor::platform
