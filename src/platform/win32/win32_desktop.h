#pragma once
// The desktop shell on Windows: the page over the loopback bridge in an app-mode browser window
// (Edge's --app= when it is installed, else the default browser), and a hidden window of our own
// whose message loop runs the shell's tasks, the tray's messages and the file dialogs.

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/desktop.h"

namespace brindlemoor::platform::win32 {

class Win32DesktopShell final : public DesktopShell {
 public:
  ~Win32DesktopShell() override;

  base::Status Run(const WindowSettings* window, std::function<void()> onStarted) override;
  void Quit() override;
  base::Result<std::string> SaveFileDialog(const SaveDialogOptions& options) override;
  base::Result<std::string> OpenFileDialog(const OpenDialogOptions& options) override;
  void RestoreAndRaise() override;
  bool IsOwnWindow(unsigned long nativeId) const override;
  void Post(std::function<void()> task) override;

  void Minimise() override;
  void ToggleMaximise() override;
  void Hide() override;
  void Show() override;
  void Unminimise() override;
  // The browser window has its own title bar, which moves it.
  void BeginDrag() override {}

 private:
  friend struct ShellAccess;
  void runTasks();
  // The page's window, found by its title; null when the user closed it.
  void* pageWindow() const;
  // Opens the page in a new app-mode browser window.
  void openPageWindow();
  // Runs `action` on the page's window on the shell's thread; opens the window first when
  // `reopen` is set and it is gone.
  void withPageWindow(std::function<void(void*)> action, bool reopen);

  void* hidden_ = nullptr;  // HWND of the loop's own window
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  std::atomic<bool> quitRequested_{false};
  bool hasWindow_ = false;
  WindowSettings settings_;
  std::jthread starter_;
};

}  // namespace brindlemoor::platform::win32
