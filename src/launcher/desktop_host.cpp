#include "launcher/desktop_host.h"

#include <unistd.h>

#include <chrono>
#include <future>

#include "base/logger.h"

namespace brindlemoor::launcher {

void DesktopHost::startForWindow(std::function<void()> onLostWindow) {
  auto made = platform::NewDesktopShell([onLostWindow = std::move(onLostWindow)] {
    base::log("[system] lost the connection to the X server; shutting down");
    if (onLostWindow) onLostWindow();
  });
  if (made) {
    shell_ = std::move(*made);
  } else {
    unavailable_ = made.error().message();
  }
}

void DesktopHost::startForDialogs() {
  std::promise<void> ready;
  dialogLoop_ = std::thread([this, &ready] {
    auto made = platform::NewDesktopShell([this] {
      lost_ = true;
      base::log("[system] lost the connection to the X server; file dialogs are unavailable");
      // This thread is inside Xlib, which must not be re-entered on a lost connection; it
      // stays here while the rest of the program goes on serving the page.
      for (;;) ::pause();
    });
    if (!made) {
      unavailable_ = made.error().message();
      ready.set_value();
      return;
    }
    shell_ = std::move(*made);
    ready.set_value();
    (void)shell_->Run(nullptr, {});
    loopEnded_.set_value();
  });
  ready.get_future().wait();
}

void DesktopHost::stop() {
  if (!dialogLoop_.joinable()) return;
  if (lost_) {
    // The loop's thread is parked for good: it ends with the process, and so does the shell.
    dialogLoop_.detach();
    (void)shell_.release();
    return;
  }
  if (shell_) shell_->Quit();
  // The loop may meet the lost display only now, while it wakes up to quit, and park for good:
  // wait a moment for it, never for ever.
  if (!shell_ || loopEnded_.get_future().wait_for(std::chrono::seconds(3)) ==
                     std::future_status::ready) {
    dialogLoop_.join();
  } else {
    dialogLoop_.detach();
    (void)shell_.release();
  }
}

}  // namespace brindlemoor::launcher
