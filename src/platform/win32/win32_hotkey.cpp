// The global hotkey on RegisterHotKey, on a thread of its own (a hotkey belongs to the thread
// that registered it and arrives in that thread's message queue), and the window lookup that
// bringing the program forward uses.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>

#include "platform/hotkey.h"
#include "platform/win32/wide.h"

namespace brindlemoor::platform {
namespace {

constexpr int kHotkeyId = 1;

class Win32Hotkey final : public Hotkey {
 public:
  Win32Hotkey(unsigned modifiers, char key) : modifiers_(modifiers), key_(key) {}
  ~Win32Hotkey() override { Unregister(); }

  base::Status Register() override {
    if (thread_.joinable()) return {};
    std::promise<base::Status> registered;
    auto result = registered.get_future();
    thread_ = std::thread([this, &registered] { loop(registered); });
    base::Status status = result.get();
    if (!status) thread_.join();
    return status;
  }

  bool WaitForPress(const base::Context& ctx) override {
    std::unique_lock lock(mu_);
    std::stop_callback wake(ctx.token(), [this] {
      std::lock_guard inner(mu_);
      cv_.notify_all();
    });
    cv_.wait(lock, [&] { return presses_ > 0 || ctx.token().stop_requested(); });
    if (presses_ == 0) return false;
    --presses_;
    return true;
  }

  void Unregister() override {
    if (!thread_.joinable()) return;
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  UINT winModifiers() const {
    // No MOD_NOREPEAT: holding the combination down repeats the press, as the key repeats.
    UINT mods = 0;
    if (modifiers_ & kModAlt) mods |= MOD_ALT;
    if (modifiers_ & kModControl) mods |= MOD_CONTROL;
    if (modifiers_ & kModShift) mods |= MOD_SHIFT;
    return mods;
  }

  void loop(std::promise<base::Status>& registered) {
    threadId_ = GetCurrentThreadId();
    MSG message;
    // Makes sure the thread has a queue before anyone posts to it.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    // Virtual-key codes of the letters are their upper-case ASCII codes.
    if (!RegisterHotKey(nullptr, kHotkeyId, winModifiers(), static_cast<UINT>(key_))) {
      registered.set_value(base::fail(win32::win32Error("RegisterHotKey", GetLastError())));
      return;
    }
    registered.set_value({});
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_HOTKEY && message.wParam == kHotkeyId) {
        std::lock_guard lock(mu_);
        ++presses_;
        cv_.notify_all();
      }
    }
    UnregisterHotKey(nullptr, kHotkeyId);
  }

  const unsigned modifiers_;
  const char key_;
  std::thread thread_;
  DWORD threadId_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  int presses_ = 0;
};

}  // namespace

base::Result<std::unique_ptr<Hotkey>> NewHotkey(unsigned modifiers, char key) {
  if (key < 'A' || key > 'Z') return base::fail("hotkey key must be an upper-case letter");
  return std::unique_ptr<Hotkey>(new Win32Hotkey(modifiers, key));
}

std::optional<unsigned long> FindWindowByTitle(const std::string& title) {
  HWND window = FindWindowW(nullptr, win32::wide(title).c_str());
  if (window == nullptr) return std::nullopt;
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window));
}

void RestoreForeignWindow(unsigned long nativeId) {
  // Window handles hold 32 significant bits, sign-extended on 64-bit Windows.
  HWND window =
      reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(nativeId)));
  // SW_RESTORE shows a hidden window and returns a minimised or a maximised one to its normal
  // size and position.
  ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

}  // namespace brindlemoor::platform
