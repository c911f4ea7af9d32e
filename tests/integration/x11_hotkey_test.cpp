// The show/hide hotkey on a private Xvfb server (run by tests/integration/x11.sh).

#include <gtest/gtest.h>

#include "platform/hotkey.h"
// After gtest, whose names Xlib's macros (None, Bool) would otherwise replace.
#include <X11/Xlib.h>

namespace brindlemoor {
namespace {

int dropEveryError(Display*, XErrorEvent*) { return 0; }

// Another client holds Ctrl+Shift+Alt+V. Its refusal reaches the hotkey whatever error handler
// the process has at that moment: here one that drops every error, as another library's error
// trap can be in place, on another thread, just while the hotkey registers.
TEST(X11Hotkey, ACombinationHeldByAnotherClientIsRefusedWhateverHandlerTheProcessHas) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode v = XKeysymToKeycode(other, XStringToKeysym("v"));
  const unsigned mods = ControlMask | ShiftMask | Mod1Mask;
  XGrabKey(other, v, mods, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  auto hotkey =
      platform::NewHotkey(platform::kModControl | platform::kModShift | platform::kModAlt, 'V');
  ASSERT_TRUE(hotkey) << hotkey.error().message();
  const XErrorHandler before = XSetErrorHandler(dropEveryError);
  auto registered = (*hotkey)->Register();
  XSetErrorHandler(before);
  ASSERT_FALSE(registered) << "the grab another client holds was taken for granted";
  EXPECT_EQ(registered.error().message(),
            "the key combination is held by another program (BadAccess)");

  // Once the other client lets go, the combination can be had.
  XUngrabKey(other, v, mods, DefaultRootWindow(other));
  XSync(other, False);
  EXPECT_TRUE((*hotkey)->Register());
  XCloseDisplay(other);
}

}  // namespace
}  // namespace brindlemoor
