#pragma once
// The program's window as the page bridge, the tray and the shortcut move it. Every method may be
// called from any thread: the implementation runs the work on the window's own thread and
// returns without waiting for the page.

namespace brindlemoor::platform {

class WindowControl {
 public:
  virtual ~WindowControl() = default;

  virtual void Minimise() = 0;
  // Maximised becomes normal size and anything else becomes maximised.
  virtual void ToggleMaximise() = 0;
  virtual void Hide() = 0;
  virtual void Show() = 0;
  // Returns a minimised window to its previous size and position.
  virtual void Unminimise() = 0;
  // Starts moving the frameless window with the pointer while its first button is held (the
  // page's title bar asks for this on a button press in its drag region).
  virtual void BeginDrag() = 0;
};

}  // namespace brindlemoor::platform
