// The Windows single-instance lock against the real pipe calls (run under wine): a later launch
// reaches the instance through a pipe that only the user may open; clients that send nothing or
// nonsense do not keep a later launch out; and a pipe that another process made first under the
// instance's name is never handed anything.
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <tlhelp32.h>
// clang-format on

#include <mutex>
#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "platform/win32/instance_lock.h"
#include "platform/win32/user_security.h"
#include "support/eventually.h"

namespace brindlemoor::platform {
namespace {

using testing::eventually;

// A fresh instance per case: the data directory is only part of the instance's name.
std::string uniqueDataDir() {
  static int counter = 0;
  return "C:\\brindlemoor-test\\" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(++counter);
}

constexpr char kId[] = "brindlemoor-lock-test";

// What the instance heard from later launches.
class Heard {
 public:
  std::function<void(std::vector<std::string>, std::string)> handler() {
    return [this](std::vector<std::string> args, std::string cwd) {
      std::lock_guard lock(mu_);
      launches_.push_back(args);
      cwds_.push_back(std::move(cwd));
    };
  }
  std::vector<std::vector<std::string>> launches() {
    std::lock_guard lock(mu_);
    return launches_;
  }
  std::vector<std::string> cwds() {
    std::lock_guard lock(mu_);
    return cwds_;
  }

 private:
  std::mutex mu_;
  std::vector<std::vector<std::string>> launches_;
  std::vector<std::string> cwds_;
};

HANDLE connectTo(const std::wstring& pipe, DWORD access = GENERIC_WRITE) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE client = CreateFileW(pipe.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client != INVALID_HANDLE_VALUE) return client;
    WaitNamedPipeW(pipe.c_str(), 5000);
  }
  return INVALID_HANDLE_VALUE;
}

TEST(Win32InstanceLock, ALaterLaunchReachesTheInstanceThroughAPipeForItsUserAlone) {
  const std::string dataDir = uniqueDataDir();
  auto first = ClaimInstance(kId, dataDir, {});
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->lock);
  EXPECT_TRUE(first->reachable) << first->reachable.error().message();
  Heard heard;
  first->lock->Listen(heard.handler());

  // The pipe's access list has one entry: every right for this user, and nothing for anyone else.
  HANDLE client = connectTo(win32::instancePipeName(kId, dataDir), READ_CONTROL | GENERIC_WRITE);
  ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(client);  // sent nothing: the instance goes on to the next client
  ASSERT_NE(dacl, nullptr) << "a null access list would let everyone in";
  ASSERT_EQ(dacl->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &entry));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
  auto user = win32::processUser(GetCurrentProcess());
  ASSERT_TRUE(user) << user.error().message();
  EXPECT_TRUE(EqualSid(&allowed->SidStart, user->data()));
  LocalFree(descriptor);

  for (int i = 0; i < 2; ++i) {
    auto later = ClaimInstance(kId, dataDir, {"--show", std::to_string(i)});
    ASSERT_TRUE(later) << later.error().message();
    EXPECT_FALSE(later->lock);
    EXPECT_TRUE(later->handedOver) << later->handedOver.error().message();
  }
  ASSERT_TRUE(eventually([&] { return heard.launches().size() == 2; }));
  EXPECT_EQ(heard.launches(),
            (std::vector<std::vector<std::string>>{{"--show", "0"}, {"--show", "1"}}));
  EXPECT_FALSE(heard.cwds()[0].empty());
}

TEST(Win32InstanceLock, ClientsThatSendNothingOrNonsenseDoNotKeepALaterLaunchOut) {
  const std::string dataDir = uniqueDataDir();
  const std::wstring pipe = win32::instancePipeName(kId, dataDir);
  auto first = ClaimInstance(kId, dataDir, {});
  ASSERT_TRUE(first && first->lock);
  Heard heard;
  first->lock->Listen(heard.handler());

  HANDLE nonsense = connectTo(pipe);
  ASSERT_NE(nonsense, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(nonsense, "{\"args\": [\"--quit\"", 18, &written, nullptr));
  CloseHandle(nonsense);
  // Connects, sends nothing, and stays: the instance drops it after its time.
  HANDLE silent = connectTo(pipe);
  ASSERT_NE(silent, INVALID_HANDLE_VALUE) << GetLastError();

  auto later = ClaimInstance(kId, dataDir, {"--toggle"});
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_TRUE(later->handedOver) << later->handedOver.error().message();
  ASSERT_TRUE(eventually([&] { return !heard.launches().empty(); }));
  EXPECT_EQ(heard.launches(), (std::vector<std::vector<std::string>>{{"--toggle"}}));
  // The silent client's connection was ended.
  EXPECT_FALSE(WriteFile(silent, "x", 1, &written, nullptr));
  CloseHandle(silent);
}

TEST(Win32InstanceLock, APipeAnotherProcessMadeFirstUnderTheNameIsHandedNothing) {
  const std::string dataDir = uniqueDataDir();
  // The squatter takes the name first, open to any number of instances and to everyone (the
  // default access list), and waits for a client.
  HANDLE squatter = CreateNamedPipeW(
      win32::instancePipeName(kId, dataDir).c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 4096, 0, nullptr);
  ASSERT_NE(squatter, INVALID_HANDLE_VALUE) << GetLastError();
  OVERLAPPED waiting{};
  waiting.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_FALSE(ConnectNamedPipe(squatter, &waiting));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

  // The launch is still the instance, so that no second one starts on the same data, but it
  // makes no pipe of its own beside the squatter's and says that later launches cannot reach it.
  auto first = ClaimInstance(kId, dataDir, {"--serve"});
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->lock);
  ASSERT_FALSE(first->reachable);
  EXPECT_EQ(first->reachable.error().message(), "another process made the instance's pipe first");
  EXPECT_TRUE(InstanceRunning(kId, dataDir));
  Heard heard;
  first->lock->Listen(heard.handler());
  EXPECT_EQ(WaitForSingleObject(waiting.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "nothing connected to the squatter";

  CancelIoEx(squatter, &waiting);
  CloseHandle(waiting.hEvent);
  CloseHandle(squatter);
}

// A later launch hands over only to a pipe served by a process of its own user: told apart by
// the user SID of the serving process's token.
TEST(Win32UserSecurity, AProcessOfAnotherUserIsToldApart) {
  EXPECT_TRUE(win32::sameUserAs(GetCurrentProcessId()));
  auto ours = win32::processUser(GetCurrentProcess());
  ASSERT_TRUE(ours) << ours.error().message();
  // A process of another user that runs here (a system service, on Windows), or one whose user
  // cannot even be read, which counts as another's.
  DWORD other = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE) << GetLastError();
  PROCESSENTRY32W process{};
  process.dwSize = sizeof process;
  for (BOOL more = Process32FirstW(snapshot, &process); more && other == 0;
       more = Process32NextW(snapshot, &process)) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.th32ProcessID);
    if (handle == nullptr) continue;
    auto user = win32::processUser(handle);
    if (!user || !EqualSid(user->data(), ours->data())) other = process.th32ProcessID;
    CloseHandle(handle);
  }
  CloseHandle(snapshot);
  if (other == 0) {
    GTEST_SKIP() << "every process here runs as this user (wine has no other users), so neither "
                    "a process nor a pipe of another user can be had";
  }
  auto same = win32::sameUserAs(other);
  ASSERT_FALSE(same);
  EXPECT_NE(same.error().message().find(std::to_string(other)), std::string::npos)
      << same.error().message();
}

}  // namespace
}  // namespace brindlemoor::platform
