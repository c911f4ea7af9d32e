/*
 * Runs a hotkey loop on a thread of its own. The constructor starts the thread, which makes and
 * registers the hotkey, handles presses until it is told to stop, and then unregisters. The window
 * is restored and the callback called on that thread, so both must be usable there, and `windows`
 * must outlive the object.
 */
#include "shortcut/shortcut.h"

#include "base/context.h"
#include "base/logger.h"

namespace brindlemoor::shortcut {

void BringToFront(Windows& windows) {
  auto window = windows.FindByTitle(kWindowTitle);
  if (!window) {
    base::log("[shortcut] BringToFront: window not found");
    return;
  }
  windows.Restore(*window);
}

ToggleShortcut::ToggleShortcut(HotkeyFactory makeHotkey, Windows& windows,
                               std::function<void()> callback)
    : makeHotkey_(std::move(makeHotkey)), windows_(windows), callback_(std::move(callback)) {
  // Started last, because the new thread reads the other members at once.
  task_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

ToggleShortcut::~ToggleShortcut() {
  // The stop request reaches WaitForPress through its context. The join also waits for a callback
  // in progress, so the callback must not destroy this object.
  task_.request_stop();
  if (task_.joinable()) task_.join();
}

void ToggleShortcut::run(std::stop_token stop) {
  auto hotkey = makeHotkey_();
  if (hotkey) {
    // A failed registration replaces the hotkey with its error, so both kinds of failure leave
    // through the check below.
    if (auto registered = (*hotkey)->Register(); !registered) hotkey = std::unexpected(registered.error());
  }
  if (!hotkey) {
    base::logf("[shortcut] failed to register hotkey: {}", hotkey.error().message());
    return;
  }
  base::log("[shortcut] registered Ctrl+Shift+Alt+V");
  const base::Context ctx(stop);
  while ((*hotkey)->WaitForPress(ctx)) {
    base::log("[shortcut] Ctrl+Shift+Alt+V pressed");
    BringToFront(windows_);
    if (callback_) callback_();
  }
  (*hotkey)->Unregister();
}

std::unique_ptr<ToggleShortcut> RegisterToggleShortcut(Windows& windows,
                                                       std::function<void()> callback) {
  return std::make_unique<ToggleShortcut>(
      [] {
        return platform::NewHotkey(platform::kModControl | platform::kModShift | platform::kModAlt,
                                   'V');
      },
      windows, std::move(callback));
}

}  // namespace brindlemoor::shortcut
