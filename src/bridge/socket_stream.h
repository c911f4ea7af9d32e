#pragma once
// One connection as the HTTP library reads and writes a request on a worker: first the bytes the
// accepting front already read (the whole header block, perhaps more), then the socket itself.
// The socket stays non-blocking; every wait for it is bounded, so a peer that stops reading or
// sending holds a worker for one timeout at most.

#include <httplib.h>

#include <chrono>
#include <string>

#include "platform/sockets.h"

namespace brindlemoor::bridge {

class SocketStream final : public httplib::Stream {
 public:
  SocketStream(platform::Socket socket, int localPort, std::string received,
               std::chrono::milliseconds timeout);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  // The bridge listens on 127.0.0.1 only; the peer's port is not kept (nothing asks for it).
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override;

  // What the front read ahead and the request did not take: the start of the next request on
  // the same connection, which goes back to the front with it.
  std::string takeUnread();

 private:
  bool wait(bool forWriting) const;

  platform::Socket socket_;
  int localPort_;
  std::string received_;
  std::size_t taken_ = 0;
  std::chrono::milliseconds timeout_;
};

}  // namespace brindlemoor::bridge
