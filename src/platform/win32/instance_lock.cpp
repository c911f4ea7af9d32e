// One instance per user and data directory on Windows: a named mutex in the session's namespace
// tells whether one runs, and a named pipe carries a later launch's arguments to it.
//
// Pipe names are one namespace for the whole machine, so a process of another user could make
// the instance's pipe before the instance does, and hear what later launches send. Hence:
//   - the instance makes its pipe as it claims the mutex, as the pipe's first instance (a name
//     someone else made is refused, never joined), with an access list that grants the user
//     alone, and keeps that one pipe for its whole life (closing and making it again between
//     launches would leave the name free for a moment);
//   - a later launch sends nothing until it has checked that the process serving the pipe runs
//     as its own user; otherwise it hands over nothing and says why;
//   - a connected client has kHandOverReadTimeoutMs to send its message whole; one that sends
//     nothing is dropped and the next one served, so no client can wedge the hand-over.
// When the name was taken first, the instance runs on without hearing later launches: it holds
// the mutex, so no second instance starts on the same data, and ClaimInstance says why in the
// claim's `reachable`.
#include "platform/win32/instance_lock.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "hashing/sha256.h"
#include "platform/single_instance.h"
#include "platform/win32/user_security.h"
#include "platform/win32/wide.h"

namespace brindlemoor::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr DWORD kMaxMessage = 1 << 16;
// How long a later launch tries to reach the running instance: its pipe may be serving another
// launch, or waiting out a client that sends nothing, or not be made yet by an instance that
// has just claimed the mutex.
constexpr auto kHandOverWait = 10s;
constexpr auto kRetryPause = 50ms;

// The key of an instance: the id and the data directory, hashed into a name the kernel takes.
std::string instanceKey(const std::string& id, const std::string& dataDir) {
  return "Brindlemoor-" + hashing::SHA256String(id + "\n" + dataDir).substr(0, 32);
}

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// Runs overlapped I/O on the pipe to its end, the stop, or the time left; true when it ended.
// Otherwise the I/O is cancelled and has ended by the time this returns.
bool finish(HANDLE pipe, OVERLAPPED& io, HANDLE stop, DWORD waitMs, DWORD& transferred) {
  HANDLE events[] = {io.hEvent, stop};
  if (WaitForMultipleObjects(2, events, FALSE, waitMs) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &io);
    GetOverlappedResult(pipe, &io, &transferred, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe, &io, &transferred, FALSE) != 0;
}

class PipeLock final : public InstanceLock {
 public:
  PipeLock(Handle mutex, Handle pipe, Handle stop)
      : mutex_(std::move(mutex)), pipe_(std::move(pipe)), stop_(std::move(stop)) {}
  ~PipeLock() override {
    if (listener_.joinable()) {
      SetEvent(stop_.get());
      listener_.join();
    }
    ReleaseMutex(mutex_.get());
  }

  void Listen(std::function<void(std::vector<std::string>, std::string)> onSecondLaunch) override {
    if (!pipe_.valid()) return;  // the name was taken: ClaimInstance said so
    listener_ = std::thread([this, onSecondLaunch = std::move(onSecondLaunch)] {
      Handle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      Handle read(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!connected.valid() || !read.valid()) return;
      while (WaitForSingleObject(stop_.get(), 0) != WAIT_OBJECT_0) {
        if (!awaitClient(connected.get())) continue;
        auto message = readMessage(read.get());
        // Ends this client's connection, whatever it still holds, and lets the next one in.
        DisconnectNamedPipe(pipe_.get());
        if (message) deliver(*message, onSecondLaunch);
      }
    });
  }

 private:
  // Waits for a client; false at the stop, or when the pipe failed (after a pause, so that a
  // pipe that keeps failing does not spin).
  bool awaitClient(HANDLE event) {
    OVERLAPPED io{};
    io.hEvent = event;
    if (ConnectNamedPipe(pipe_.get(), &io)) return true;
    switch (GetLastError()) {
      case ERROR_PIPE_CONNECTED:  // came between the last disconnect and this call
      case ERROR_NO_DATA:         // came, wrote and closed: what it wrote is still there
        return true;
      case ERROR_IO_PENDING: {
        DWORD ignored = 0;
        return finish(pipe_.get(), io, stop_.get(), INFINITE, ignored);
      }
      default:
        WaitForSingleObject(stop_.get(), 100);
        return false;
    }
  }

  // The client's whole message, up to its end of the connection; nothing when it does not come
  // in time, is too large, or the stop comes first.
  std::optional<std::string> readMessage(HANDLE event) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(win32::kHandOverReadTimeoutMs);
    std::string message;
    char buffer[4096];
    while (message.size() <= kMaxMessage) {
      OVERLAPPED io{};
      io.hEvent = event;
      DWORD got = 0;
      if (!ReadFile(pipe_.get(), buffer, sizeof buffer, nullptr, &io)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE) return message;  // the client closed: that was all
        if (error != ERROR_IO_PENDING) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(deadline - Clock::now(), Clock::duration::zero()));
        if (!finish(pipe_.get(), io, stop_.get(), static_cast<DWORD>(left.count()), got)) {
          if (GetLastError() == ERROR_BROKEN_PIPE) return message;
          return std::nullopt;
        }
      } else if (!GetOverlappedResult(pipe_.get(), &io, &got, FALSE)) {
        return std::nullopt;
      }
      message.append(buffer, got);
    }
    return std::nullopt;
  }

  static void deliver(const std::string& message,
                      const std::function<void(std::vector<std::string>, std::string)>& handler) {
    if (message.empty()) return;
    auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (!parsed.is_object() || !parsed["args"].is_array() || !parsed["cwd"].is_string()) return;
    std::vector<std::string> args;
    for (const auto& arg : parsed["args"]) {
      if (arg.is_string()) args.push_back(arg.get<std::string>());
    }
    handler(std::move(args), parsed["cwd"].get<std::string>());
  }

  Handle mutex_;
  Handle pipe_;  // invalid when another process made the name first
  Handle stop_;
  std::thread listener_;
};

// Makes the instance's pipe, as the first instance of its name, open to this user alone.
base::Result<Handle> makePipe(const std::wstring& name) {
  auto security = win32::OwnerOnlySecurity::ForCurrentUser();
  if (!security) return base::fail(security.error());
  Handle pipe(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
      kMaxMessage, 0, security->attributes()));
  static constexpr char kTaken[] = "another process made the instance's pipe first";
  if (pipe.valid()) {
    // Windows refuses a first instance under a name that exists. Wine makes it beside the other
    // process's instances, which then count more than this one.
    DWORD instances = 0;
    if (!GetNamedPipeHandleStateW(pipe.get(), nullptr, &instances, nullptr, nullptr, nullptr, 0)) {
      return base::fail(base::wrap("reading the instance's pipe",
                                   win32::win32Error("GetNamedPipeHandleStateW", GetLastError())));
    }
    if (instances != 1) return base::fail(kTaken);
    return pipe;
  }
  const DWORD error = GetLastError();
  // Windows answers a name that exists with "access denied"; a name whose one instance is in
  // use answers "pipe busy".
  if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) return base::fail(kTaken);
  return base::fail(
      base::wrap("making the instance's pipe", win32::win32Error("CreateNamedPipeW", error)));
}

// Opens the running instance's pipe, waiting while it is busy or not made yet.
base::Result<Handle> openPipe(const std::wstring& name) {
  const auto deadline = Clock::now() + kHandOverWait;
  for (;;) {
    // The server learns nothing of this process through the connection: not even who it is.
    Handle pipe(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr));
    if (pipe.valid()) return pipe;
    const DWORD error = GetLastError();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) {
      return base::fail(base::wrap("the running instance did not take the launch in time",
                                   win32::win32Error("CreateFileW", error)));
    }
    if (error == ERROR_PIPE_BUSY) {
      WaitNamedPipeW(name.c_str(), static_cast<DWORD>(left.count()));
    } else if (error == ERROR_FILE_NOT_FOUND) {
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(kRetryPause, left));
    } else {
      return base::fail(base::wrap("reaching the running instance",
                                   win32::win32Error("CreateFileW", error)));
    }
  }
}

// Sends this launch's arguments and working directory to the running instance, once its pipe is
// known to be served by a process of this user.
base::Status handOver(const std::wstring& pipeName, const std::vector<std::string>& args) {
  auto pipe = openPipe(pipeName);
  if (!pipe) return base::fail(pipe.error());
  ULONG server = 0;
  if (!GetNamedPipeServerProcessId(pipe->get(), &server)) {
    return base::fail(base::wrap("cannot tell which process serves the instance's pipe",
                                 win32::win32Error("GetNamedPipeServerProcessId", GetLastError())));
  }
  if (auto same = win32::sameUserAs(server); !same) {
    return base::fail(base::wrap("the instance's pipe is not served by this user", same.error()));
  }
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  const std::string message = nlohmann::json{{"args", args}, {"cwd", win32::narrow(cwd)}}.dump();
  DWORD written = 0;
  if (!WriteFile(pipe->get(), message.data(), static_cast<DWORD>(message.size()), &written,
                 nullptr) ||
      written != message.size()) {
    return base::fail(base::wrap("sending the launch to the running instance",
                                 win32::win32Error("WriteFile", GetLastError())));
  }
  return {};
}

}  // namespace

namespace win32 {

std::wstring instancePipeName(const std::string& id, const std::string& dataDir) {
  return wide("\\\\.\\pipe\\" + instanceKey(id, dataDir));
}

}  // namespace win32

bool InstanceRunning(const std::string& id, const std::string& dataDir) {
  HANDLE mutex =
      OpenMutexW(SYNCHRONIZE, FALSE, win32::wide("Local\\" + instanceKey(id, dataDir)).c_str());
  if (mutex == nullptr) return false;
  CloseHandle(mutex);
  return true;
}

base::Result<InstanceClaim> ClaimInstance(const std::string& id, const std::string& dataDir,
                                          const std::vector<std::string>& args) {
  const std::string key = instanceKey(id, dataDir);
  const std::wstring pipeName = win32::instancePipeName(id, dataDir);
  Handle mutex(CreateMutexW(nullptr, TRUE, win32::wide("Local\\" + key).c_str()));
  if (!mutex.valid()) return base::fail(win32::win32Error("CreateMutexW", GetLastError()));
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    InstanceClaim claim;
    claim.handedOver = handOver(pipeName, args);
    return claim;
  }
  Handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop.valid()) return base::fail(win32::win32Error("CreateEventW", GetLastError()));
  auto pipe = makePipe(pipeName);
  InstanceClaim claim;
  if (!pipe) claim.reachable = base::fail(pipe.error());
  claim.lock = std::make_unique<PipeLock>(std::move(mutex), pipe ? std::move(*pipe) : Handle(),
                                          std::move(stop));
  return claim;
}

}  // namespace brindlemoor::platform
