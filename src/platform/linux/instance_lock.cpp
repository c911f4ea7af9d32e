// One instance per user and data directory on Linux. The lock is a file inside the data
// directory, held with flock (the kernel drops the lock when the process ends, so a crash leaves
// no stale lock), and the holder listens on a Unix socket beside it; a later launch finds the
// file locked, connects to the socket, hands over its arguments and working directory, and waits
// for the acknowledgement. The data directory is the user's own and owner-only (0700), so no
// other user can create either name first and hold the lock in the user's place; only processes
// of the same user are heard.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/logger.h"
#include "hashing/sha256.h"
#include "platform/linux/stop_wake.h"
#include "platform/single_instance.h"

namespace brindlemoor::platform {
namespace {

constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr int kIoTimeoutMs = 5000;
// Without an eventfd for the stop, the listener wakes this often to see it.
constexpr int kStopPollWithoutFdMs = 200;

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

base::Error sysError(const std::string& what) {
  return base::Error(what + ": " + std::string(std::strerror(errno)));
}

// The names of an instance's lock file and socket in the data directory. A digest of the id keeps
// instances of other ids apart and the names short.
std::string lockStem(const std::string& id) {
  return "instance-" + hashing::SHA256String(id).substr(0, 16);
}

// The socket's address, reached through the data directory's descriptor (`dirFd`), so a data
// directory of any path length fits the address's 108 bytes, and the socket is always the one
// in the directory that was locked, whatever is renamed meanwhile.
sockaddr_un socketAddress(int dirFd, const std::string& name, socklen_t& length) {
  const std::string path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t n = std::min(path.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path, path.data(), n);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + 1);
  return addr;
}

bool sameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// Waits for `events` on `fd` up to the I/O timeout.
bool ready(int fd, short events) {
  pollfd p{fd, events, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, kIoTimeoutMs);
  } while (rc < 0 && errno == EINTR);
  return rc > 0 && (p.revents & events) != 0;
}

bool sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    if (!ready(fd, POLLOUT)) return false;
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// One line, without its line break; nothing on timeout, end of stream or an over-long line.
std::optional<std::string> readLine(int fd) {
  std::string line;
  char buf[4096];
  while (line.find('\n') == std::string::npos) {
    if (line.size() > kMaxMessage || !ready(fd, POLLIN)) return std::nullopt;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    line.append(buf, static_cast<std::size_t>(n));
  }
  line.resize(line.find('\n'));
  return line;
}

class SocketInstanceLock final : public InstanceLock {
 public:
  SocketInstanceLock(Fd lockFile, Fd dir, std::string socketName, Fd listener)
      : lockFile_(std::move(lockFile)),
        dir_(std::move(dir)),
        socketName_(std::move(socketName)),
        listener_(std::move(listener)) {}
  // The socket's name goes while the file is still locked (the lock file is closed last), so it
  // never removes a socket that the next holder has bound.
  ~SocketInstanceLock() override {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    ::unlinkat(dir_.fd, socketName_.c_str(), 0);
  }

  void Listen(std::function<void(std::vector<std::string>, std::string)> onSecondLaunch) override {
    thread_ =
        std::jthread([this, onSecondLaunch = std::move(onSecondLaunch)](std::stop_token stop) {
          // Sleeps until a later launch connects or the stop: nothing else wakes it.
          const StopWake wake(stop);
          const int timeout = wake.fd() >= 0 ? -1 : kStopPollWithoutFdMs;
          while (!stop.stop_requested()) {
            pollfd p[2] = {{listener_.fd, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
            if (::poll(p, wake.fd() >= 0 ? 2 : 1, timeout) <= 0 || p[0].revents == 0) continue;
            Fd peer(::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (peer.fd < 0 || !sameUser(peer.fd)) continue;
            serve(peer.fd, onSecondLaunch);
          }
        });
  }

 private:
  static void serve(int fd,
                    const std::function<void(std::vector<std::string>, std::string)>& handler) {
    auto line = readLine(fd);
    if (!line) return;
    auto message = nlohmann::json::parse(*line, nullptr, false);
    if (!message.is_object()) return;
    std::vector<std::string> args;
    std::string cwd;
    if (auto it = message.find("args"); it != message.end() && it->is_array()) {
      for (const auto& arg : *it) {
        if (arg.is_string()) args.push_back(arg.get<std::string>());
      }
    }
    if (auto it = message.find("cwd"); it != message.end() && it->is_string()) {
      cwd = it->get<std::string>();
    }
    if (handler) handler(std::move(args), std::move(cwd));
    (void)sendAll(fd, "ok\n");
  }

  Fd lockFile_;  // declared first, so closed last
  Fd dir_;
  std::string socketName_;
  Fd listener_;
  std::jthread thread_;
};

// Binds and listens on the socket in the data directory. Only the lock's holder calls it, so a
// socket found there is a stale one of a holder that ended without removing it.
base::Result<Fd> listenAt(int dirFd, const std::string& name, const sockaddr_un& addr,
                          socklen_t length) {
  if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
    return std::unexpected(sysError("instance lock: removing the old socket"));
  }
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.fd < 0) return std::unexpected(sysError("instance lock: socket"));
  if (::bind(listener.fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    return std::unexpected(sysError("instance lock: bind"));
  }
  if (::listen(listener.fd, 8) != 0) return std::unexpected(sysError("instance lock: listen"));
  return listener;
}

// Hands this launch to the running instance; true once it acknowledged.
base::Result<bool> handOver(const sockaddr_un& addr, socklen_t length,
                            const std::vector<std::string>& args) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return std::unexpected(sysError("instance lock: socket"));
  if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    // The holder is just starting (no socket yet) or going away (no one listening).
    if (errno == ECONNREFUSED || errno == ENOENT) return false;
    return std::unexpected(sysError("instance lock: connect"));
  }
  if (!sameUser(fd.fd)) return base::fail("instance lock: held by a process of another user");
  std::error_code ec;
  nlohmann::json message = {{"args", args}, {"cwd", std::filesystem::current_path(ec).string()}};
  if (!sendAll(fd.fd, message.dump() + "\n"))
    return base::fail("instance lock: the running instance did not take the launch");
  auto reply = readLine(fd.fd);
  if (!reply || *reply != "ok")
    return base::fail("instance lock: the running instance did not answer");
  return true;
}

}  // namespace

bool InstanceRunning(const std::string& id, const std::string& dataDir) {
  Fd dir(::open(dataDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return false;
  Fd lockFile(::openat(dir.fd, (lockStem(id) + ".lock").c_str(), O_RDONLY | O_CLOEXEC));
  if (lockFile.fd < 0) return false;
  // The holder keeps an exclusive lock; a shared one is refused while it runs. Taken for a
  // moment only: a first launch that meets it retries its claim.
  return ::flock(lockFile.fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

base::Result<InstanceClaim> ClaimInstance(const std::string& id, const std::string& dataDir,
                                          const std::vector<std::string>& args) {
  Fd dir(::open(dataDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return std::unexpected(sysError("instance lock: open " + dataDir));
  const std::string stem = lockStem(id);
  const std::string socketName = stem + ".sock";
  Fd lockFile(::openat(dir.fd, (stem + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lockFile.fd < 0) return std::unexpected(sysError("instance lock: open the lock file"));
  socklen_t length = 0;
  const sockaddr_un addr = socketAddress(dir.fd, socketName, length);
  // A holder that is just starting has no socket yet, and one that is just ending refuses
  // connections while it still holds the file: try again for a moment before giving up.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (::flock(lockFile.fd, LOCK_EX | LOCK_NB) == 0) {
      auto listener = listenAt(dir.fd, socketName, addr, length);
      if (!listener) return std::unexpected(listener.error());
      return InstanceClaim{std::make_unique<SocketInstanceLock>(std::move(lockFile), std::move(dir),
                                                                socketName, std::move(*listener))};
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return std::unexpected(sysError("instance lock: flock"));
    }
    auto handed = handOver(addr, length, args);
    if (!handed) return std::unexpected(handed.error());
    if (*handed) return InstanceClaim{};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return base::fail("instance lock: another instance holds the lock but does not answer");
}

}  // namespace brindlemoor::platform
