#pragma once
// The socket calls the page bridge's accepting front makes itself, over BSD sockets (Linux) or
// Winsock (Windows): a listening socket on the loopback address, accepting without waiting,
// waiting on many sockets at once, and a way for another thread to end such a wait. Everything
// else the bridge does with its connections goes through these too, so that its own code stays
// the same on both systems.
//
// All functions may be called from any thread; a socket is used by one thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/error.h"

namespace brindlemoor::platform {

// A socket as the system names it: a descriptor on Linux, a SOCKET on Windows.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A TCP socket listening on 127.0.0.1 at `port` (0: a free port), with room for `backlog`
// connections that are not accepted yet. Non-blocking, and not inherited by child processes.
// A port that another socket listens on fails.
base::Result<Socket> ListenOnLoopback(int backlog, int port = 0);
// The port a socket is bound to; -1 when it cannot be read.
int LocalPort(Socket socket);

// One connection waiting on a listening socket, without waiting for one: kNoSocket when none
// is waiting (or accepting it failed). The connection is non-blocking, as every socket here is,
// not inherited, and sends each write at once (no waiting to gather small writes).
Socket AcceptPending(Socket listener);

// What Receive and Send return when the socket has nothing to read or no room to write yet.
inline constexpr std::ptrdiff_t kWouldBlock = -2;

// Up to `size` bytes without waiting: how many were read, 0 at the peer's end, kWouldBlock, or
// -1 on an error.
std::ptrdiff_t Receive(Socket socket, char* data, std::size_t size);
// Up to `size` bytes without waiting: how many were sent, kWouldBlock, or -1 on an error. Never
// raises a signal for a peer that has gone.
std::ptrdiff_t Send(Socket socket, const char* data, std::size_t size);

// Whether the peer has closed the connection (or it failed), told without waiting and without
// taking any byte from it. False while it is open, whether or not bytes wait to be read.
bool PeerHasClosed(Socket socket);

// Ends both directions: a thread waiting on the socket or reading it returns at once.
void ShutdownSocket(Socket socket);
void CloseSocket(Socket socket);

struct SocketWait {
  Socket socket = kNoSocket;
  bool read = false;   // wait until it can be read (or has ended)
  bool write = false;  // wait until it can be written
  bool ready = false;  // set by WaitForSockets: as asked, or the socket ended or failed
};

// Waits up to `timeout` (negative: without a limit) until at least one socket is ready, and
// marks the ready ones. Returns how many are ready: 0 when the time ran out, -1 on an error.
int WaitForSockets(std::span<SocketWait> sockets, std::chrono::milliseconds timeout);

// Ends another thread's WaitForSockets early: socket() turns readable on Wake() and stays so
// until Drain(). Wake() may be called from any thread, any number of times.
class SocketWaker {
 public:
  virtual ~SocketWaker() = default;
  virtual Socket socket() const = 0;
  virtual void Wake() = 0;
  virtual void Drain() = 0;
};
base::Result<std::unique_ptr<SocketWaker>> MakeSocketWaker();

}  // namespace brindlemoor::platform
