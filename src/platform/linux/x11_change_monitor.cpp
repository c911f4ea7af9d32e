/*
 * Watches CLIPBOARD ownership on a thread with its own X connection. Start subscribes through
 * XFixes before it launches the thread, and run then alternates between draining queued X events
 * and sleeping until the connection or wakeFd_ is readable. RequestStop sets stopping_ and writes
 * to wakeFd_ to end that sleep, and Stop also joins. mu_ guards the thread handle, while run reads
 * stopping_ without it.
 */
#include "platform/linux/x11_change_monitor.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <exception>

#include "base/logger.h"

namespace brindlemoor::platform::x11 {

ChangeMonitor::~ChangeMonitor() {
  Stop();
  std::lock_guard lock(mu_);
  if (thread_.joinable()) thread_.detach();  // only when destroyed from its own callback
  if (wakeFd_ >= 0) close(wakeFd_);
}

base::Status ChangeMonitor::Start(std::function<void()> onChange) {
  std::lock_guard lock(mu_);
  if (thread_.joinable()) {
    if (!stopping_) return base::fail("failed to add listener: the monitor is already running");
    // The earlier thread was told to stop but not yet joined, as after RequestStop alone.
    thread_.join();
  }
  auto display = openDisplay();
  if (!display) return base::fail(base::wrap("failed to connect to the X server", display.error()));
  Display* d = display->get();
  int eventBase = 0, errorBase = 0;
  if (!XFixesQueryExtension(d, &eventBase, &errorBase)) {
    return base::fail("failed to add listener: the X server has no XFixes extension");
  }
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  XFixesSelectSelectionInput(d, DefaultRootWindow(d), clipboard, XFixesSetSelectionOwnerNotifyMask);
  // Once the server has the selection, no change after Start returns goes unnoticed.
  XSync(d, False);
  if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) return base::fail("failed to add listener: cannot create a wake-up descriptor");
  // Cleared only after the old thread is joined; sooner, that thread could miss its stop and run
  // on.
  stopping_ = false;
  thread_ =
      std::thread([this, dp = std::move(*display), eventBase, cb = std::move(onChange)]() mutable {
        run(std::move(dp), eventBase, std::move(cb));
      });
  threadId_ = thread_.get_id();
  return {};
}

void ChangeMonitor::RequestStop() {
  std::lock_guard lock(mu_);
  if (!thread_.joinable()) return;
  stopping_ = true;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

void ChangeMonitor::Stop() {
  RequestStop();
  std::lock_guard lock(mu_);
  if (!thread_.joinable()) return;
  // From inside the callback the thread ends by itself once the callback returns.
  if (std::this_thread::get_id() == threadId_) return;
  thread_.join();
}

void ChangeMonitor::run(DisplayPtr display, int eventBase, std::function<void()> onChange) {
  Display* d = display.get();
  while (!stopping_) {
    // Emptied before the wait: events Xlib has already read into its queue no longer make the
    // socket readable, so a wait could sleep on them.
    while (!stopping_ && XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != eventBase + XFixesSelectionNotify) continue;
      try {
        onChange();
      } catch (const std::exception& e) {
        base::logf("[clipboard] change handler failed: {}", e.what());
      } catch (...) {
        base::log("[clipboard] change handler failed");
      }
    }
    if (stopping_) break;
    if (!waitReadable(d, wakeFd_, std::chrono::milliseconds(-1))) {
      base::log("[clipboard] lost the connection to the X server; clipboard capture stops");
      break;
    }
    std::uint64_t value;
    // Resets the eventfd so the next wait can block; a signal left from a previous stop costs one
    // extra pass.
    [[maybe_unused]] ssize_t n = read(wakeFd_, &value, sizeof value);
  }
}

}  // namespace brindlemoor::platform::x11
