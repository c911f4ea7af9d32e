#pragma once
// Where the desktop shell's loop runs. With the window it runs on the main thread, and losing the
// display ends the program (after a clean shutdown). Serving the page for a browser, it runs on
// a thread of its own for the file dialogs only, and losing the display only ends the dialogs.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/desktop.h"

namespace brindlemoor::launcher {

class DesktopHost {
 public:
  // `onLostWindow` shuts the program down; it runs when the window's display goes away.
  void startForWindow(std::function<void()> onLostWindow);
  void startForDialogs();
  // Ends the dialogs' loop, or leaves it parked when its display went away. Idempotent.
  void stop();
  ~DesktopHost() { stop(); }

  platform::DesktopShell* shell() const { return shell_.get(); }
  // True once the dialogs' display went away.
  bool displayLost() const { return lost_; }
  // Why there is no shell (no display), when there is none.
  const std::string& unavailable() const { return unavailable_; }

 private:
  std::unique_ptr<platform::DesktopShell> shell_;
  std::string unavailable_;
  std::thread dialogLoop_;
  std::promise<void> loopEnded_;  // set when the dialogs' loop has returned
  std::atomic<bool> lost_{false};
};

}  // namespace brindlemoor::launcher
