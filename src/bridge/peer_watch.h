#pragma once
// Stops calls whose client has gone. While a stoppable call runs, its connection is idle (the
// request is read, the answer not yet written), so the connection turning readable means that
// the client closed it, or sent more than one request at a time. One thread waits on the
// connections of all running calls and, when a client has closed, cancels its call, so that a
// page that moved on, or closed, no longer holds a worker and a read connection.

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/sockets.h"

namespace brindlemoor::bridge {

class PeerWatch {
 public:
  PeerWatch() = default;
  ~PeerWatch();
  PeerWatch(const PeerWatch&) = delete;
  PeerWatch& operator=(const PeerWatch&) = delete;

  base::Status Start();
  // Ends the watch; calls still watched are left to run. Idempotent.
  void Stop();

  // Watches `socket` while the ticket lives: when its peer closes it, `cancel` is cancelled
  // (never after the ticket is gone). The socket must stay open while the ticket lives.
  class Ticket {
   public:
    Ticket(PeerWatch& watch, platform::Socket socket, base::CancelSource& cancel);
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

   private:
    PeerWatch& watch_;
    std::uint64_t id_;
  };

 private:
  struct Watched {
    std::uint64_t id;
    platform::Socket socket;
    base::CancelSource* cancel;
    bool done = false;  // cancelled, or readable with a request waiting: no longer waited on
  };

  void run();

  std::unique_ptr<platform::SocketWaker> waker_;
  std::thread thread_;
  std::mutex mu_;  // guards what follows
  std::vector<Watched> watched_;
  std::uint64_t nextId_ = 0;
  bool stopping_ = false;
};

}  // namespace brindlemoor::bridge
