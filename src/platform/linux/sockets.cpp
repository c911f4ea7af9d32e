// The bridge's socket calls over BSD sockets; the waker is an eventfd, which poll watches like a
// socket.
#include "platform/sockets.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brindlemoor::platform {
namespace {

base::Error sysError(const char* what) {
  return base::Error(std::string(what) + ": " + std::strerror(errno));
}

int fd(Socket socket) { return static_cast<int>(socket); }

class EventFdWaker final : public SocketWaker {
 public:
  explicit EventFdWaker(int fd) : fd_(fd) {}
  ~EventFdWaker() override { ::close(fd_); }
  Socket socket() const override { return fd_; }
  void Wake() override {
    const std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);  // a full counter is readable already
  }
  void Drain() override {
    std::uint64_t count = 0;
    (void)!::read(fd_, &count, sizeof count);
  }

 private:
  int fd_;
};

}  // namespace

base::Result<Socket> ListenOnLoopback(int backlog, int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return std::unexpected(sysError("socket"));
  // A fixed port can be taken again at once after a restart, while the last run's closed
  // connections linger; a socket that still listens on it keeps it.
  const int reuse = 1;
  if (port > 0) ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s, backlog) != 0) {
    base::Error err = sysError("listening on 127.0.0.1");
    ::close(s);
    return std::unexpected(err);
  }
  return s;
}

int LocalPort(Socket socket) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&addr), &length) != 0) return -1;
  return ntohs(addr.sin_port);
}

Socket AcceptPending(Socket listener) {
  int s;
  do {
    s = ::accept4(fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  if (s < 0) return kNoSocket;
  // An answer goes out in more than one write (its head, then its body); held back until the
  // first is acknowledged, the second would wait out the peer's delayed acknowledgement, some
  // 40 ms on every other call of a kept-alive connection.
  int noDelay = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  return s;
}

std::ptrdiff_t Receive(Socket socket, char* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::recv(fd(socket), data, size, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kWouldBlock;
  return n;
}

std::ptrdiff_t Send(Socket socket, const char* data, std::size_t size) {
  ssize_t n;
  do {
    n = ::send(fd(socket), data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kWouldBlock;
  return n;
}

bool PeerHasClosed(Socket socket) {
  char byte;
  ssize_t n;
  do {
    n = ::recv(fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) return false;
  return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

void ShutdownSocket(Socket socket) { ::shutdown(fd(socket), SHUT_RDWR); }

void CloseSocket(Socket socket) { ::close(fd(socket)); }

int WaitForSockets(std::span<SocketWait> sockets, std::chrono::milliseconds timeout) {
  std::vector<pollfd> polled(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    short events = 0;
    if (sockets[i].read) events |= POLLIN;
    if (sockets[i].write) events |= POLLOUT;
    polled[i] = {fd(sockets[i].socket), events, 0};
  }
  const int ms = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
  int ready;
  do {
    ready = ::poll(polled.data(), polled.size(), ms);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  for (std::size_t i = 0; i < sockets.size(); ++i) sockets[i].ready = polled[i].revents != 0;
  return ready;
}

base::Result<std::unique_ptr<SocketWaker>> MakeSocketWaker() {
  int e = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (e < 0) return std::unexpected(sysError("eventfd"));
  return std::make_unique<EventFdWaker>(e);
}

}  // namespace brindlemoor::platform
