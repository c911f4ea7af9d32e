#pragma once
// Clipboard change notifications: a thread with its own X connection that asks XFixes for every
// new owner of CLIPBOARD and calls back once per change.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "base/error.h"
#include "platform/linux/x11_display.h"

namespace brindlemoor::platform::x11 {

class ChangeMonitor {
 public:
  ~ChangeMonitor();
  // Set-up failures: "failed to connect to the X server: ...", "failed to add listener: ...".
  base::Status Start(std::function<void()> onChange);
  // Asks the thread to end after its current callback, without waiting.
  void RequestStop();
  // Asks and waits (unless called from the callback itself).
  void Stop();

 private:
  void run(DisplayPtr display, int eventBase, std::function<void()> onChange);

  std::mutex mu_;
  std::thread thread_;
  std::thread::id threadId_;
  std::atomic<bool> stopping_{false};
  int wakeFd_ = -1;
};

}  // namespace brindlemoor::platform::x11
