// The global hotkey on X11: a passive key grab on the root window, on a connection of its own,
// for every combination of the lock modifiers (Caps Lock, Num Lock) that may be on, since X
// matches modifiers exactly.

#include "platform/hotkey.h"
#include "platform/linux/stop_wake.h"
#include "platform/linux/x11_display.h"  // X headers, with the Status macro undone

#include <X11/keysym.h>

#include <cctype>
#include <chrono>

namespace brindlemoor::platform {
namespace {

using x11::DisplayPtr;

// Without an eventfd for the stop, the wait wakes this often to see it.
constexpr std::chrono::milliseconds kStopPollWithoutFd{200};

// The modifier bit that Num_Lock is mapped to (Mod2 on most layouts), or 0.
unsigned numLockMask(Display* display) {
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return 0;
  const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
  for (int mod = 0; mod < 8 && numLock != 0; ++mod) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[mod * map->max_keypermod + k] == numLock) mask = 1u << mod;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

std::string describe(int errorCode) {
  if (errorCode == BadAccess) return "the key combination is held by another program (BadAccess)";
  return "the X server refused the key grab (error " + std::to_string(errorCode) + ")";
}

class X11Hotkey final : public Hotkey {
 public:
  X11Hotkey(DisplayPtr display, unsigned modifiers, KeyCode key)
      : display_(std::move(display)), modifiers_(modifiers), key_(key) {
    const unsigned numLock = numLockMask(display_.get());
    variants_ = {0u, LockMask};
    if (numLock != 0) variants_.insert(variants_.end(), {numLock, numLock | LockMask});
  }
  ~X11Hotkey() override { Unregister(); }

  base::Status Register() override {
    Display* d = display_.get();
    Window root = DefaultRootWindow(d);
    (void)x11::takeLastError(d);
    for (unsigned extra : variants_) {
      XGrabKey(d, key_, modifiers_ | extra, root, False, GrabModeAsync, GrabModeAsync);
    }
    if (int error = x11::takeLastError(d); error != Success) {
      ungrab();
      return base::fail(describe(error));
    }
    registered_ = true;
    return {};
  }

  bool WaitForPress(const base::Context& ctx) override {
    Display* d = display_.get();
    // The wait sleeps until a key event or the stop: a hidden program wakes for nothing else.
    const StopWake stop(ctx.token());
    const auto timeout = stop.fd() >= 0 ? std::chrono::milliseconds(-1) : kStopPollWithoutFd;
    while (!ctx.cancelled()) {
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == KeyPress && event.xkey.keycode == key_) return true;
      }
      if (!x11::waitReadable(d, stop.fd(), timeout)) return false;
    }
    return false;
  }

  void Unregister() override {
    if (!registered_) return;
    registered_ = false;
    if (!x11::connectionLost(display_.get())) ungrab();
  }

 private:
  void ungrab() {
    Display* d = display_.get();
    for (unsigned extra : variants_) {
      XUngrabKey(d, key_, modifiers_ | extra, DefaultRootWindow(d));
    }
    XSync(d, False);
  }

  DisplayPtr display_;
  unsigned modifiers_;
  KeyCode key_;
  std::vector<unsigned> variants_;
  bool registered_ = false;
};

unsigned xModifiers(unsigned modifiers) {
  unsigned mask = 0;
  if (modifiers & kModControl) mask |= ControlMask;
  if (modifiers & kModShift) mask |= ShiftMask;
  if (modifiers & kModAlt) mask |= Mod1Mask;
  return mask;
}

// A string property of `window` as text, or nothing.
std::optional<std::string> textProperty(Display* d, Window window, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, window, property, 0, 1024, False, type, &actual, &format, &count,
                         &after, &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::string text(reinterpret_cast<char*>(data), count);
  XFree(data);
  if (actual != type || format != 8) return std::nullopt;
  return text;
}

bool hasTitle(Display* d, Window window, const std::string& title, Atom netName, Atom utf8) {
  if (auto name = textProperty(d, window, netName, utf8)) return *name == title;
  if (auto name = textProperty(d, window, XA_WM_NAME, XA_STRING)) return *name == title;
  return false;
}

// Top-level windows are the root's children, or their children under a reparenting window
// manager; two levels cover both.
std::optional<Window> findTitled(Display* d, Window parent, const std::string& title, Atom netName,
                                 Atom utf8, int depth) {
  Window rootReturn = 0;
  Window parentReturn = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, parent, &rootReturn, &parentReturn, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    if (hasTitle(d, children[i], title, netName, utf8)) found = children[i];
  }
  for (unsigned i = 0; i < count && !found && depth > 1; ++i) {
    found = findTitled(d, children[i], title, netName, utf8, depth - 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

base::Result<std::unique_ptr<Hotkey>> NewHotkey(unsigned modifiers, char key) {
  auto display = x11::openDisplay();
  if (!display) return std::unexpected(display.error());
  const KeySym sym = XStringToKeysym(std::string(1, static_cast<char>(std::tolower(key))).c_str());
  const KeyCode code = XKeysymToKeycode(display->get(), sym);
  if (code == 0) return base::fail(std::string("no key for ") + key + " on this keyboard");
  return std::unique_ptr<Hotkey>(new X11Hotkey(std::move(*display), xModifiers(modifiers), code));
}

std::optional<unsigned long> FindWindowByTitle(const std::string& title) {
  auto display = x11::openDisplay();
  if (!display) return std::nullopt;
  Display* d = display->get();
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  auto found = findTitled(d, DefaultRootWindow(d), title, netName, utf8, 2);
  if (!found) return std::nullopt;
  return static_cast<unsigned long>(*found);
}

void RestoreForeignWindow(unsigned long nativeId) {
  auto display = x11::openDisplay();
  if (!display) return;
  Display* d = display->get();
  const Window window = nativeId;
  XMapRaised(d, window);
  // Ask the window manager to activate it (and so to de-iconify it), as a pager would.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source: a pager, so the request is honoured
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XSync(d, False);
}

}  // namespace brindlemoor::platform
