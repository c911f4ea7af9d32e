#pragma once
// The launcher's process-wide state, shared with the tray, the shortcut and the background tasks:
// the vault handle, the shell once the window exists, and the window-visibility flag.

#include <atomic>

namespace brindlemoor::storage {
class Store;
}
namespace brindlemoor::launcher {

class ShellContext;

// Set right after the vault opens, before any task that reads it starts; never cleared.
extern std::atomic<storage::Store*> globalStore;
// Absent until the shell's start-up callback publishes it; written once.
extern std::atomic<ShellContext*> shellCtx;
// Starts true: the window is shown at start.
extern std::atomic<bool> windowVisible;

// Tells the page to reload its list: emits "clipboard:refresh" once the shell exists, and does
// nothing before.
void emitRefresh();

// The shortcut's show/hide toggle: acts on windowVisible, not on the window's real state.
void toggleWindow();
// "Show Brindlemoor" in the tray: un-minimises and shows the window, and windowVisible is true.
void showFromTray();
// A later launch of the program: the window is un-minimised and shown; windowVisible stays.
void onSecondLaunch();

}  // namespace brindlemoor::launcher
