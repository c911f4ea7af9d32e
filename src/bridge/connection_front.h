#pragma once
// The bridge's accepting front: every connection, from its accept until its request's header
// block has arrived whole, is held here on one thread of its own, never on a worker. Only a
// complete request is handed on, so a local program that connects and sends nothing, or sends
// its headers a byte at a time, or sends them without end, costs a descriptor and a small buffer
// for a bounded time, and the page's calls still find their workers free.
//
// The bounds: at most `maxConnections` open at once, waiting here or at a worker (past it, the
// connection that has waited longest here is closed to make room); `headerTimeout` for a whole
// header block, counted from the accept or, on a kept-alive connection, from the end of the last
// request; and the header block's size and field count. A block past its limits is answered
// 431 and one past its time 408; both connections are closed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "bridge/header_block.h"
#include "platform/sockets.h"

namespace brindlemoor::bridge {

struct FrontLimits {
  std::size_t maxConnections;
  std::chrono::milliseconds headerTimeout;
  HeaderLimits header;
};

// A connection handed to a worker with the bytes read so far: the whole header block, and
// whatever came after it.
struct Connection {
  platform::Socket socket = platform::kNoSocket;
  std::string received;
  std::size_t requestsServed = 0;
  // The request's place in the order in which header blocks arrived, counted from 1.
  std::uint64_t arrival = 0;
};

class ConnectionFront {
 public:
  // Runs on the front's thread for each complete request; must not block.
  using Handoff = std::function<void(Connection)>;

  // Takes over `listener`, a non-blocking listening socket.
  ConnectionFront(platform::Socket listener, FrontLimits limits, Handoff handoff);
  ~ConnectionFront();
  ConnectionFront(const ConnectionFront&) = delete;
  ConnectionFront& operator=(const ConnectionFront&) = delete;

  base::Status Start();

  // A worker is done with a request and the connection stays open: it waits here for the next
  // one. After Stop it is closed instead. Any thread.
  void Return(Connection connection);
  // A worker is done with a connection that ends: it is closed and its place freed. Any thread.
  void Close(Connection connection);

  // Stops accepting, closes the listener and every connection waiting here, and shuts down the
  // connections at workers, so that a worker waiting on one returns at once. Idempotent.
  void Stop();

 private:
  struct Waiting {
    Connection connection;
    std::chrono::steady_clock::time_point deadline;
  };

  void run();
  void acceptAll();
  // Reads what arrived; true when the connection is still waiting afterwards.
  bool readFrom(Waiting& waiting);
  // Hands the request on, answers it with a refusal, or leaves it waiting; true when it waits.
  bool judge(Waiting& waiting);
  void takeReturned();
  void closeWaiting(Waiting& waiting, const char* refusal);
  void release(platform::Socket socket);

  const platform::Socket listener_;
  const FrontLimits limits_;
  const Handoff handoff_;
  std::unique_ptr<platform::SocketWaker> waker_;
  std::thread thread_;
  std::vector<Waiting> waiting_;  // the front's thread only
  std::uint64_t arrivals_ = 0;    // the front's thread only

  std::mutex mu_;  // guards what follows
  bool stopping_ = false;
  std::vector<Connection> returned_;
  std::set<platform::Socket> atWorkers_;
  std::size_t open_ = 0;  // waiting here, returned, or at workers
};

}  // namespace brindlemoor::bridge
