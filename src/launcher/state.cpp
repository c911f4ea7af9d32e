/*
 * Holds the published shell pointer and the visibility flag, and the actions that tray, shortcut
 * and later launches take on them.
 */
#include "launcher/state.h"

#include "app/json.h"
#include "app/page_events.h"
#include "launcher/shell_context.h"
#include "platform/window.h"

namespace brindlemoor::launcher {

std::atomic<ShellContext*> shellCtx{nullptr};
std::atomic<bool> windowVisible{true};

namespace {

// The window once the shell's context exists and has one; null otherwise.
platform::WindowControl* window() {
  // Acquire order pairs with a releasing publication, so the context is seen fully built. The
  // pointer is borrowed: loading it does not keep the context alive.
  ShellContext* shell = shellCtx.load(std::memory_order_acquire);
  return shell != nullptr ? shell->window() : nullptr;
}

void unminimiseAndShow(platform::WindowControl& w) {
  w.Unminimise();
  w.Show();
}

}  // namespace

void emitRefresh(std::int64_t change) {
  if (ShellContext* shell = shellCtx.load(std::memory_order_acquire)) {
    shell->EmitEvent(app::kRefreshEvent, app::refreshPayload(change));
  }
}

void toggleWindow() {
  platform::WindowControl* w = window();
  // The flag flips even when there is no window: true becomes false here, and the next call makes
  // it true again.
  if (windowVisible.load()) {
    if (w != nullptr) w->Hide();
    windowVisible.store(false);
  } else {
    if (w != nullptr) unminimiseAndShow(*w);
    windowVisible.store(true);
  }
}

void showFromTray() {
  platform::WindowControl* w = window();
  // Without a window the flag keeps its value, unlike in toggleWindow().
  if (w == nullptr) return;
  unminimiseAndShow(*w);
  windowVisible.store(true);
}

void onSecondLaunch() {
  if (platform::WindowControl* w = window()) unminimiseAndShow(*w);
}

}  // namespace brindlemoor::launcher
