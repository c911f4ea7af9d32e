// The Win32 platform layer against the real Windows calls (run under wine): the clipboard's
// open-retry rule against another program that holds the clipboard, the DIB forms it takes and
// refuses, the Credential Manager entry's exact form, the system-wide mutex, and stops of
// threads in the middle of a stop-token wait (a wait that the toolchain's library could lose).
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "clipboard/clipboard.h"
#include "clipboard/png.h"
#include "platform/hotkey.h"
#include "platform/process.h"
#include "platform/start_at_login.h"
#include "platform/system_credential_store.h"
#include "platform/win32/win32_clipboard.h"

namespace brindlemoor::platform {
namespace {

using namespace std::chrono_literals;

class Win32ClipboardTest : public ::testing::Test {
 protected:
  Win32ClipboardTest() : board(std::make_unique<win32::Win32ClipboardBackend>()) {}

  // Has another program (other_app.exe, built beside this test) open the clipboard and keep it
  // open for `hold`; returns once it is open, with the program's output to close when done.
  // Another thread would not do: a process's threads share its hold on the clipboard.
  static std::FILE* holdInAnotherProgram(std::chrono::milliseconds hold) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring command =
        L"\"" + (std::filesystem::path(self).parent_path() / L"other_app.exe").wstring() +
        L"\" hold " + std::to_wstring(hold.count());
    std::FILE* out = _wpopen(command.c_str(), L"r");
    char line[64] = {};
    if (out == nullptr || std::fgets(line, sizeof line, out) == nullptr ||
        std::string_view(line).substr(0, 4) != "held") {
      ADD_FAILURE() << "other_app.exe did not take the clipboard";
    }
    return out;
  }

  // Puts one raw block on the clipboard, as another program would.
  static void setRaw(UINT format, const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    ASSERT_NE(SetClipboardData(format, block), nullptr);
    CloseClipboard();
  }

  static std::string dibHeader(int bitCount, int compression = 0) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 2;
    header.biHeight = 2;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bitCount);
    header.biCompression = static_cast<DWORD>(compression);
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) +
           std::string(16, '\0');
  }

  clipboard::Clipboard board;
};

TEST_F(Win32ClipboardTest, AClipboardHeldBrieflyIsWaitedFor) {
  ASSERT_TRUE(board.WriteText("copied while another program looks"));
  std::FILE* holder = holdInAnotherProgram(300ms);
  auto text = board.ReadClipboardText();
  if (holder != nullptr) _pclose(holder);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "copied while another program looks");
}

TEST_F(Win32ClipboardTest, AClipboardHeldTooLongIsAClearError) {
  ASSERT_TRUE(board.WriteText("out of reach"));
  // Ten attempts 50 ms apart give up after about 450 ms.
  std::FILE* holder = holdInAnotherProgram(4s);
  auto text = board.ReadClipboardText();
  auto write = board.WriteText("not written");
  if (holder != nullptr) _pclose(holder);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().message().starts_with("OpenClipboard failed after 10 attempts: "))
      << text.error().message();
  ASSERT_FALSE(write);
  EXPECT_TRUE(write.error().message().starts_with("OpenClipboard failed after 10 attempts: "));
  EXPECT_EQ(board.ReadClipboardText().value(), "out of reach") << "nothing was lost";
}

TEST_F(Win32ClipboardTest, DibsInFormsWeDoNotTakeAreRefusedOrIgnored) {
  const struct {
    std::string block;
    std::string error;  // empty: no image and no error
  } cases[] = {
      {dibHeader(16), "unsupported bit depth: 16"},
      {dibHeader(8), "unsupported bit depth: 8"},
      {dibHeader(24, BI_RLE8), "unsupported compression: 1"},
      {dibHeader(32).substr(0, 39), ""},
  };
  for (const auto& c : cases) {
    setRaw(CF_DIB, c.block);
    auto image = board.ReadClipboardImage();
    if (c.error.empty()) {
      ASSERT_TRUE(image) << image.error().message();
      EXPECT_TRUE(image->empty());
    } else {
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error().message(), c.error);
    }
  }
}

TEST_F(Win32ClipboardTest, AnImageGoesOutAsA32BitDibAndComesBackTheSame) {
  clipboard::RgbaImage picture{3, 2, {}};
  for (std::uint8_t i = 0; i < 6; ++i)
    picture.pixels.insert(picture.pixels.end(), {i, 80, 160, 255});
  auto png = clipboard::EncodePng(picture).value();
  ASSERT_TRUE(board.WriteClipboardImage(png));

  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE handle = GetClipboardData(CF_DIB);
  ASSERT_NE(handle, nullptr);
  const SIZE_T size = GlobalSize(handle);
  BITMAPINFOHEADER header{};
  std::memcpy(&header, GlobalLock(handle), sizeof header);
  GlobalUnlock(handle);
  CloseClipboard();
  EXPECT_EQ(size, 64u) << "a 40-byte header and 3 x 2 pixels of 4 bytes";
  EXPECT_EQ(header.biBitCount, 32);
  EXPECT_EQ(header.biHeight, 2) << "bottom-up";

  auto back = board.ReadClipboardImage();
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(clipboard::DecodePng(*back)->pixels, picture.pixels);
}

TEST(Win32CredentialManager, TheEntryIsAGenericLocalMachineCredentialOfSingleByteText) {
  const wchar_t target[] = L"BrindlemoorTest:master_key";
  CredDeleteW(target, CRED_TYPE_GENERIC, 0);
  auto store = NewSystemCredentialStore();
  EXPECT_EQ(store->Read("BrindlemoorTest", "master_key").status,
            CredentialStore::ReadStatus::NotFound);

  const std::string key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
  ASSERT_TRUE(store->Create("BrindlemoorTest", "master_key", key));
  PCREDENTIALW credential = nullptr;
  ASSERT_TRUE(CredReadW(target, CRED_TYPE_GENERIC, 0, &credential));
  EXPECT_STREQ(credential->UserName, L"master_key");
  EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(credential->CredentialBlob),
                        credential->CredentialBlobSize),
            key);
  CredFree(credential);

  // An entry that exists is kept, whatever a later launch would have written.
  ASSERT_TRUE(store->Create("BrindlemoorTest", "master_key", "another key"));
  auto read = store->Read("BrindlemoorTest", "master_key");
  EXPECT_EQ(read.status, CredentialStore::ReadStatus::Found);
  EXPECT_EQ(read.secret, key);
  CredDeleteW(target, CRED_TYPE_GENERIC, 0);
}

TEST(Win32Process, TheSystemWideMutexMarksTheRunningInstance) {
  const wchar_t name[] = L"Global\\Brindlemoor-4696-857A-F24B7570F2B2";
  createSystemMutex();
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name);
  ASSERT_NE(mutex, nullptr) << GetLastError();
  // Not owned by its maker: anyone may wait on it at once.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

// The shortcut brings a window back the same way whatever its state: shown, at its normal size and
// position, in front.
TEST(Win32BringToFront, AHiddenMinimisedOrMaximisedWindowComesBackAtItsNormalSize) {
  HWND window = CreateWindowExW(0, L"STATIC", L"bring-to-front test", WS_OVERLAPPEDWINDOW, 10, 10,
                                300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr) << GetLastError();
  const auto id = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window));
  for (int state : {SW_HIDE, SW_MINIMIZE, SW_MAXIMIZE}) {
    ShowWindow(window, state);
    RestoreForeignWindow(id);
    EXPECT_TRUE(IsWindowVisible(window)) << state;
    EXPECT_FALSE(IsIconic(window)) << state;
    EXPECT_FALSE(IsZoomed(window)) << state;
  }
  DestroyWindow(window);
}

// Stopping a thread that waits on a condition_variable_any with its stop token runs the token's
// callback while the woken thread removes it, the case in which a lost wake-up hung for ever.
// Every background task of the program (tray menu, janitor, capture pipeline) stops this way.
TEST(StopTokenWaits, AThreadStoppedInTheMiddleOfItsWaitAlwaysEnds) {
  auto ended = std::make_shared<std::promise<void>>();
  auto stops = ended->get_future();
  std::thread([ended] {
    for (int i = 0; i < 2000; ++i) {
      std::mutex mu;
      std::condition_variable_any wake;
      std::jthread waiter([&](std::stop_token stop) {
        std::unique_lock lock(mu);
        wake.wait(lock, stop, [] { return false; });
      });
      if (i % 2 == 0) std::this_thread::yield();
    }
    ended->set_value();
  }).detach();
  // A hang leaves the loop's thread behind; the process ends it when the tests are over.
  ASSERT_EQ(stops.wait_for(std::chrono::minutes(2)), std::future_status::ready)
      << "a stopped thread never ended";
}

// Start at login: the value "Brindlemoor" under the user's Run key names this executable, quoted,
// with the option that keeps the window hidden, and goes again when switched off.
TEST(Win32StartAtLogin, TheRunValueNamesThisProgramHiddenAndGoesWhenSwitchedOff) {
  auto login = NewStartAtLogin();
  ASSERT_TRUE(login->SetEnabled(false));
  EXPECT_EQ(login->Enabled(), false);

  ASSERT_TRUE(login->SetEnabled(true));
  EXPECT_EQ(login->Enabled(), true);
  wchar_t exe[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  wchar_t value[2 * MAX_PATH] = {};
  DWORD size = sizeof value;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                         L"Brindlemoor", RRF_RT_REG_SZ, nullptr, value, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(value), L"\"" + std::wstring(exe) + L"\" --hidden");

  ASSERT_TRUE(login->SetEnabled(false));
  EXPECT_EQ(login->Enabled(), false);
  EXPECT_TRUE(login->SetEnabled(false));  // nothing to remove is no error
}

}  // namespace
}  // namespace brindlemoor::platform
