#pragma once
// The program's only process-wide state, shared with the tray, the shortcut, the capture pipeline
// and the janitor: the shell once the window exists, and the window-visibility flag. Both are
// reached from callbacks that the hotkey, the tray and the background tasks call without any
// object of ours at hand, which is why they are globals; everything else is owned by the App.

#include <atomic>
#include <cstdint>

namespace brindlemoor::launcher {

class ShellContext;

// Absent until the shell's start-up callback publishes it; cleared when that context goes.
extern std::atomic<ShellContext*> shellCtx;
// Starts true: the window is shown at start.
extern std::atomic<bool> windowVisible;

// Tells the page to reload its list: emits "clipboard:refresh" with the vault's change count
// after the change once the shell exists, and does nothing before.
void emitRefresh(std::int64_t change);

// The shortcut's show/hide toggle: acts on windowVisible, not on the window's real state.
void toggleWindow();
// "Show Brindlemoor" in the tray: un-minimises and shows the window, and windowVisible is true.
void showFromTray();
// A later launch of the program: the window is un-minimised and shown; windowVisible stays.
void onSecondLaunch();

}  // namespace brindlemoor::launcher
