#include "bridge/socket_stream.h"

#include <algorithm>
#include <cstring>

namespace brindlemoor::bridge {

SocketStream::SocketStream(platform::Socket socket, int localPort, std::string received,
                           std::chrono::milliseconds timeout)
    : socket_(socket), localPort_(localPort), received_(std::move(received)), timeout_(timeout) {}

bool SocketStream::wait(bool forWriting) const {
  platform::SocketWait one{.socket = socket_, .read = !forWriting, .write = forWriting};
  return platform::WaitForSockets({&one, 1}, timeout_) > 0;
}

bool SocketStream::is_readable() const { return taken_ < received_.size() || wait(false); }

bool SocketStream::is_writable() const { return wait(true); }

ssize_t SocketStream::read(char* ptr, size_t size) {
  if (taken_ < received_.size()) {
    const size_t n = std::min(size, received_.size() - taken_);
    std::memcpy(ptr, received_.data() + taken_, n);
    taken_ += n;
    return static_cast<ssize_t>(n);
  }
  // A wake-up without data (another reader, a spurious one) waits again, each time bounded.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!wait(false)) return -1;
    const std::ptrdiff_t n = platform::Receive(socket_, ptr, size);
    if (n != platform::kWouldBlock) return n;
  }
  return -1;
}

ssize_t SocketStream::write(const char* ptr, size_t size) {
  // A partial write is returned as such: the library writes the rest in its next call.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::ptrdiff_t n = platform::Send(socket_, ptr, size);
    if (n != platform::kWouldBlock) return n;
    if (!wait(true)) return -1;
  }
  return -1;
}

void SocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = "127.0.0.1";
  port = 0;
}

void SocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = "127.0.0.1";
  port = localPort_;
}

socket_t SocketStream::socket() const { return static_cast<socket_t>(socket_); }

std::string SocketStream::takeUnread() {
  std::string unread = received_.substr(taken_);
  received_.clear();
  taken_ = 0;
  return unread;
}

}  // namespace brindlemoor::bridge
