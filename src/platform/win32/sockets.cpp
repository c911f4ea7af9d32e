// The bridge's socket calls over Winsock. Winsock has no descriptor that WSAPoll can watch
// besides sockets, so the waker is a connected pair of loopback sockets: a byte sent on one end
// makes the other readable. The bridge's HTTP library has started Winsock before any of this
// runs (its server object does so at program start).
#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brindlemoor::platform {
namespace {

SOCKET sock(Socket socket) { return static_cast<SOCKET>(socket); }

base::Error wsaError(const char* what) {
  return base::Error(std::string(what) + ": winsock error " + std::to_string(WSAGetLastError()));
}

void noInherit(SOCKET s) {
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

void setNonBlocking(SOCKET s) {
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
}

// A failed call's result: kWouldBlock when it only found the socket not ready.
std::ptrdiff_t failure() { return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1; }

class SocketPairWaker final : public SocketWaker {
 public:
  SocketPairWaker(SOCKET reader, SOCKET writer) : reader_(reader), writer_(writer) {}
  ~SocketPairWaker() override {
    closesocket(reader_);
    closesocket(writer_);
  }
  Socket socket() const override { return static_cast<Socket>(reader_); }
  void Wake() override {
    const char byte = 1;
    send(writer_, &byte, 1, 0);  // a full buffer is readable on the other end already
  }
  void Drain() override {
    char bytes[256];
    while (recv(reader_, bytes, sizeof bytes, 0) > 0) {
    }
  }

 private:
  SOCKET reader_, writer_;
};

}  // namespace

base::Result<Socket> ListenOnLoopback(int backlog, int port) {
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected(wsaError("socket"));
  // No other program may bind the same port while this one listens on it.
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port));
  if (bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(s, backlog) != 0) {
    base::Error err = wsaError("listening on 127.0.0.1");
    closesocket(s);
    return std::unexpected(err);
  }
  setNonBlocking(s);
  return static_cast<Socket>(s);
}

int LocalPort(Socket socket) {
  sockaddr_in addr{};
  int length = sizeof addr;
  if (getsockname(sock(socket), reinterpret_cast<sockaddr*>(&addr), &length) != 0) return -1;
  return ntohs(addr.sin_port);
}

Socket AcceptPending(Socket listener) {
  SOCKET s = accept(sock(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  noInherit(s);
  setNonBlocking(s);  // it is already: it takes the listener's mode
  // Each write goes out at once, as on Linux (see there).
  BOOL noDelay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  return static_cast<Socket>(s);
}

std::ptrdiff_t Receive(Socket socket, char* data, std::size_t size) {
  const int n = recv(sock(socket), data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
  return n == SOCKET_ERROR ? failure() : n;
}

std::ptrdiff_t Send(Socket socket, const char* data, std::size_t size) {
  const int n = send(sock(socket), data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
  return n == SOCKET_ERROR ? failure() : n;
}

bool PeerHasClosed(Socket socket) {
  // The bridge's sockets are non-blocking, so the peek returns at once.
  char byte;
  const int n = recv(sock(socket), &byte, 1, MSG_PEEK);
  if (n > 0) return false;
  return n == 0 || WSAGetLastError() != WSAEWOULDBLOCK;
}

void ShutdownSocket(Socket socket) { shutdown(sock(socket), SD_BOTH); }

void CloseSocket(Socket socket) { closesocket(sock(socket)); }

int WaitForSockets(std::span<SocketWait> sockets, std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> polled(sockets.size());
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    SHORT events = 0;
    if (sockets[i].read) events |= POLLRDNORM;
    if (sockets[i].write) events |= POLLWRNORM;
    polled[i] = {sock(sockets[i].socket), events, 0};
  }
  const INT ms = timeout.count() < 0 ? -1 : static_cast<INT>(timeout.count());
  const int ready = WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), ms);
  if (ready == SOCKET_ERROR) return -1;
  for (std::size_t i = 0; i < sockets.size(); ++i) sockets[i].ready = polled[i].revents != 0;
  return ready;
}

base::Result<std::unique_ptr<SocketWaker>> MakeSocketWaker() {
  auto listening = ListenOnLoopback(1);
  if (!listening) return std::unexpected(listening.error());
  SOCKET listener = sock(*listening);
  u_long blocking = 0;
  ioctlsocket(listener, FIONBIO, &blocking);
  sockaddr_in addr{};
  int length = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
  SOCKET writer = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (writer == INVALID_SOCKET ||
      connect(writer, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    base::Error err = wsaError("connecting the waker");
    if (writer != INVALID_SOCKET) closesocket(writer);
    closesocket(listener);
    return std::unexpected(err);
  }
  // Another local program may connect to the port first: only the connection that comes from
  // the writer's own address is taken.
  sockaddr_in writerAddr{};
  int writerLength = sizeof writerAddr;
  getsockname(writer, reinterpret_cast<sockaddr*>(&writerAddr), &writerLength);
  SOCKET reader = INVALID_SOCKET;
  for (int attempt = 0; attempt < 16 && reader == INVALID_SOCKET; ++attempt) {
    sockaddr_in peer{};
    int peerLength = sizeof peer;
    SOCKET accepted = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (accepted == INVALID_SOCKET) break;
    if (peer.sin_port == writerAddr.sin_port &&
        peer.sin_addr.s_addr == writerAddr.sin_addr.s_addr) {
      reader = accepted;
    } else {
      closesocket(accepted);
    }
  }
  closesocket(listener);
  if (reader == INVALID_SOCKET) {
    closesocket(writer);
    return base::fail("connecting the waker: its own connection never arrived");
  }
  noInherit(reader);
  setNonBlocking(reader);
  setNonBlocking(writer);
  return std::make_unique<SocketPairWaker>(reader, writer);
}

}  // namespace brindlemoor::platform
