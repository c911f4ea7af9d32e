#pragma once
// The desktop shell: the main window that shows the page, its loop on the main thread, and the
// native file dialogs. One per process; made only when a display can be reached.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "platform/shell.h"
#include "platform/window.h"

namespace brindlemoor::platform {

// A hidden window's page is released after this long, unless the launcher says otherwise.
inline constexpr std::chrono::milliseconds kReleasePageAfter{60'000};

struct WindowSettings {
  std::string Title;
  int Width = 0;
  int Height = 0;
  // The page the window shows; navigation to any other origin is refused.
  std::string Url;
  // The origin the window may show, e.g. "http://127.0.0.1:8123".
  std::string Origin;
  // For a window that starts its page in another process, whose command line every process of
  // the user can read: a fresh address for each opening, carrying a single-use code in place of
  // the token that Url holds. Such a window opens nothing when it fails. A window that loads
  // its page itself opens Url and never calls it.
  std::function<base::Result<std::string>()> OpeningUrl;
  // Made with its page but not shown until Show (a start at login).
  bool StartHidden = false;
  // How long the window stays hidden before its page is released: the web view and the web
  // processes behind it end, and showing the window makes them again, with the page's state.
  std::chrono::milliseconds ReleasePageAfter = kReleasePageAfter;
};

class DesktopShell : public WindowControl {
 public:
  // Opens the window (when `window` is given) and runs the shell's loop on the calling thread
  // until Quit. `onStarted` runs once, on a thread of its own, after the window exists. Without
  // `window` the loop serves the file dialogs only.
  virtual base::Status Run(const WindowSettings* window, std::function<void()> onStarted) = 0;
  // Makes the window, hidden, and starts the web processes of its page, so that they come up
  // while the rest of the program starts; Run then opens the page in it. Called on the thread
  // that runs the loop, before Run; `window`'s Url and Origin are not needed yet. Optional: Run
  // makes the window itself when it was not prepared, and a shell that cannot start its page
  // early does nothing here.
  virtual void PrepareWindow(const WindowSettings& window) { (void)window; }
  // Ends Run's loop; callable from any thread, also before Run has started.
  virtual void Quit() = 0;

  // Native dialogs, run on the shell's thread; the calling thread blocks until the user answers.
  // An empty path means the user cancelled.
  virtual base::Result<std::string> SaveFileDialog(const SaveDialogOptions& options) = 0;
  virtual base::Result<std::string> OpenFileDialog(const OpenDialogOptions& options) = 0;

  // Returns the window to its normal size and position, shows it and brings it to the front.
  virtual void RestoreAndRaise() = 0;

  // True when `nativeId` (an X window id on Linux) is this shell's main window.
  virtual bool IsOwnWindow(unsigned long nativeId) const = 0;

  // Runs `task` on the shell's thread (where every window and tray call belongs).
  virtual void Post(std::function<void()> task) = 0;
};

// A shell on the user's display, made on the thread that will run its loop. Fails (with the
// reason) when no display can be reached. `onDisplayLost` runs on the loop's thread when the
// display connection goes away, after open dialogs were answered "cancelled"; it must not
// return into the toolkit: when it returns, the process ends.
base::Result<std::unique_ptr<DesktopShell>> NewDesktopShell(std::function<void()> onDisplayLost);

}  // namespace brindlemoor::platform
