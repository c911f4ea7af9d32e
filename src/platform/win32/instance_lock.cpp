// One instance per user and data directory on Windows: a named mutex in the session's namespace
// tells whether one runs, and a named pipe carries a later launch's arguments to it.
#include <windows.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "hashing/sha256.h"
#include "platform/single_instance.h"
#include "platform/win32/wide.h"

namespace brindlemoor::platform {
namespace {

constexpr DWORD kMaxMessage = 1 << 16;
constexpr DWORD kConnectWaitMs = 2000;

// The key of an instance: the id and the data directory, hashed into a name the kernel takes.
std::string instanceKey(const std::string& id, const std::string& dataDir) {
  return "Brindlemoor-" + hashing::SHA256String(id + "\n" + dataDir).substr(0, 32);
}

class PipeLock final : public InstanceLock {
 public:
  PipeLock(HANDLE mutex, std::wstring pipeName) : mutex_(mutex), pipeName_(std::move(pipeName)) {}
  ~PipeLock() override {
    if (listener_.joinable()) {
      stopping_ = true;
      // Wakes the listener's ConnectNamedPipe with a connection of our own.
      HANDLE wake =
          CreateFileW(pipeName_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (wake != INVALID_HANDLE_VALUE) CloseHandle(wake);
      listener_.join();
    }
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

  void Listen(std::function<void(std::vector<std::string>, std::string)> onSecondLaunch) override {
    listener_ = std::thread([this, onSecondLaunch = std::move(onSecondLaunch)] {
      while (!stopping_) {
        // Only this user's processes on this machine may connect (the default security of a
        // pipe made by the user, and no remote clients).
        HANDLE pipe = CreateNamedPipeW(
            pipeName_.c_str(), PIPE_ACCESS_INBOUND,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
            kMaxMessage, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) return;
        BOOL connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
        std::string message;
        char buffer[4096];
        DWORD got = 0;
        while (connected && !stopping_ && message.size() < kMaxMessage &&
               ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
          message.append(buffer, got);
        }
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
        if (stopping_ || message.empty()) continue;
        auto parsed = nlohmann::json::parse(message, nullptr, false);
        if (!parsed.is_object() || !parsed["args"].is_array() || !parsed["cwd"].is_string()) {
          continue;
        }
        std::vector<std::string> args;
        for (const auto& arg : parsed["args"]) {
          if (arg.is_string()) args.push_back(arg.get<std::string>());
        }
        onSecondLaunch(std::move(args), parsed["cwd"].get<std::string>());
      }
    });
  }

 private:
  HANDLE mutex_;
  std::wstring pipeName_;
  std::atomic<bool> stopping_{false};
  std::thread listener_;
};

// Sends this launch's arguments and working directory to the running instance.
void handOver(const std::wstring& pipeName, const std::vector<std::string>& args) {
  if (!WaitNamedPipeW(pipeName.c_str(), kConnectWaitMs)) return;
  HANDLE pipe = CreateFileW(pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return;
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::string message = nlohmann::json{{"args", args}, {"cwd", win32::narrow(cwd)}}.dump();
  DWORD written = 0;
  WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
  CloseHandle(pipe);
}

}  // namespace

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
  const std::wstring pipeName = win32::wide("\\\\.\\pipe\\" + key);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, win32::wide("Local\\" + key).c_str());
  if (mutex == nullptr) return base::fail(win32::win32Error("CreateMutexW", GetLastError()));
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    handOver(pipeName, args);
    return InstanceClaim{};
  }
  return InstanceClaim{std::make_unique<PipeLock>(mutex, pipeName)};
}

}  // namespace brindlemoor::platform
