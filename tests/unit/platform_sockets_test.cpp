// The bridge's accepted connections send each write at once: an answer written as a head and
// then a body must not wait for the peer's acknowledgement of the head.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sockets.h"
#include "support/eventually.h"

namespace brindlemoor::platform {
namespace {

TEST(PlatformSockets, AnAcceptedConnectionSendsEachWriteAtOnce) {
  auto listener = ListenOnLoopback(4);
  ASSERT_TRUE(listener) << listener.error().message();
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(LocalPort(*listener)));
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  Socket accepted = kNoSocket;
  ASSERT_TRUE(testing::eventually([&] { return (accepted = AcceptPending(*listener)) != kNoSocket; }));
  int noDelay = 0;
  socklen_t size = sizeof noDelay;
  ASSERT_EQ(::getsockopt(static_cast<int>(accepted), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
  EXPECT_NE(noDelay, 0);

  CloseSocket(accepted);
  CloseSocket(*listener);
  ::close(client);
}

}  // namespace
}  // namespace brindlemoor::platform
