#pragma once
// The system-wide shortcut Ctrl+Shift+Alt+V: each press brings the main window to the front and
// then calls the caller's callback (the launcher's show/hide toggle).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "platform/hotkey.h"

namespace brindlemoor::shortcut {

// The main window's exact title, by which BringToFront finds it.
inline constexpr const char* kWindowTitle = "Brindlemoor - Vault Application";

// What bringing a window forward needs of the desktop.
class Windows {
 public:
  virtual ~Windows() = default;
  // A top-level window with exactly this title, shown or hidden.
  virtual std::optional<unsigned long> FindByTitle(const std::string& title) = 0;
  // Restores the window to its normal size and position, shows it and brings it forward.
  virtual void Restore(unsigned long window) = 0;
};

// Finds the main window by its title and restores it; logs when there is none.
void BringToFront(Windows& windows);

using HotkeyFactory = std::function<base::Result<std::unique_ptr<platform::Hotkey>>()>;

// The shortcut's task; it ends (and the hotkey is released) when the object goes.
class ToggleShortcut {
 public:
  ToggleShortcut(HotkeyFactory makeHotkey, Windows& windows, std::function<void()> callback);
  ~ToggleShortcut();
  ToggleShortcut(const ToggleShortcut&) = delete;
  ToggleShortcut& operator=(const ToggleShortcut&) = delete;

 private:
  void run(std::stop_token stop);

  HotkeyFactory makeHotkey_;
  Windows& windows_;
  std::function<void()> callback_;
  std::jthread task_;
};

// Starts the shortcut task with the system hotkey and returns at once; a registration failure is
// only logged. `callback` may be empty.
std::unique_ptr<ToggleShortcut> RegisterToggleShortcut(Windows& windows,
                                                       std::function<void()> callback);

}  // namespace brindlemoor::shortcut
