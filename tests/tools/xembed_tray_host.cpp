// A system tray on the X display, for the tests of a program whose tray icon docks through the
// XEmbed system tray protocol (wine docks Shell_NotifyIconW icons this way). It owns the
// manager selection of screen 0, announces itself, and embeds each icon that asks to dock in a
// 32x32 frame of its own, the frames side by side from the screen's top-left corner.
//
// It reports on standard output, one line each: "ready" once it owns the selection,
// "docked FRAME ICON" for each icon embedded (window ids in decimal), and "undocked ICON" when
// an icon window leaves its frame or is destroyed. SIGTERM and SIGINT end it (status 0). No
// display, or another tray owning the selection: a message on standard error and status 2.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "termination_fd.h"

namespace {

constexpr long kRequestDock = 0;     // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kEmbeddedNotify = 0;  // XEMBED_EMBEDDED_NOTIFY
constexpr int kFrameSize = 32;

int fail(const char* message) {
  std::fprintf(stderr, "xembed_tray_host: %s\n", message);
  return 2;
}

// Sends a 32-bit client message of `type` about `window` to `target`.
void sendMessage(Display* display, Window target, Window window, Atom type, long l0, long l1,
                 long l2, long l3, long eventMask) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  XSendEvent(display, target, False, eventMask, &event);
}

void say(const char* format, unsigned long a, unsigned long b = 0) {
  std::printf(format, a, b);
  std::fflush(stdout);
}

}  // namespace

int main() {
  const int signalFd = brindlemoor::testtools::terminationSignalFd();

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return fail("cannot open the X display");
  const Window root = DefaultRootWindow(display);
  const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom manager = XInternAtom(display, "MANAGER", False);
  const Atom xembed = XInternAtom(display, "_XEMBED", False);

  // The manager's own window receives the dock requests; it is never shown.
  const Window tray = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
  XSelectInput(display, tray, StructureNotifyMask);
  XSetSelectionOwner(display, selection, tray, CurrentTime);
  if (XGetSelectionOwner(display, selection) != tray) {
    return fail("another system tray owns _NET_SYSTEM_TRAY_S0");
  }
  sendMessage(display, root, root, manager, CurrentTime, static_cast<long>(selection),
              static_cast<long>(tray), 0, StructureNotifyMask);
  XFlush(display);
  say("ready\n", 0);

  std::map<Window, Window> frames;  // icon -> its frame
  int docked = 0;
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {signalFd, POLLIN, 0}};
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == opcode &&
          event.xclient.data.l[1] == kRequestDock) {
        const auto icon = static_cast<Window>(event.xclient.data.l[2]);
        const Window frame =
            XCreateSimpleWindow(display, root, docked * kFrameSize, 0, kFrameSize, kFrameSize, 0, 0,
                                WhitePixel(display, DefaultScreen(display)));
        ++docked;
        XSelectInput(display, frame, SubstructureNotifyMask);
        XMapWindow(display, frame);
        XReparentWindow(display, icon, frame, 0, 0);
        XResizeWindow(display, icon, kFrameSize, kFrameSize);
        XMapWindow(display, icon);
        sendMessage(display, icon, icon, xembed, CurrentTime, kEmbeddedNotify, 0,
                    static_cast<long>(frame), NoEventMask);
        XSync(display, False);
        frames[icon] = frame;
        say("docked %lu %lu\n", frame, icon);
      } else if ((event.type == DestroyNotify && frames.count(event.xdestroywindow.window)) ||
                 (event.type == ReparentNotify && frames.count(event.xreparent.window) &&
                  event.xreparent.parent != frames[event.xreparent.window])) {
        const Window icon =
            event.type == DestroyNotify ? event.xdestroywindow.window : event.xreparent.window;
        frames.erase(icon);
        say("undocked %lu\n", icon);
      }
    }
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) break;
    if (fds[0].revents & (POLLERR | POLLHUP)) break;
  }
  XCloseDisplay(display);
  return 0;
}
