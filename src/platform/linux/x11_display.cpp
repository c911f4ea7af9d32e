// Xlib's interface for extension writers, for XESetWireToError. It comes first, while Xlib's
// Status macro (which x11_display.h removes) is still defined, and its min and max macros go.
#include <X11/Xlibint.h>
#undef min
#undef max

#include "platform/linux/x11_display.h"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace brindlemoor::platform::x11 {
namespace {

std::mutex gDisplaysMu;
std::set<Display*>* gDisplays = new std::set<Display*>();  // never freed: used at exit
std::set<Display*>* gBroken = new std::set<Display*>();    // ours whose connection was lost
// The error code of the latest protocol error on each of our connections, for callers that
// must know whether a request was refused (a key grab another client holds, say).
std::map<Display*, int>* gLastError = new std::map<Display*, int>();
XErrorHandler gPreviousHandler = nullptr;
XIOErrorHandler gPreviousIOHandler = nullptr;

bool isOurs(Display* display) {
  std::lock_guard lock(gDisplaysMu);
  return gDisplays->contains(display);
}

// Errors on our own connections are expected now and then (a requestor closes its window while
// we answer it) and are ignored; errors on other connections go to whoever handled them before.
// Records `code` as the latest error of `display` when the connection is ours; false otherwise.
bool recordOwnError(Display* display, int code) {
  std::lock_guard lock(gDisplaysMu);
  if (!gDisplays->contains(display)) return false;
  (*gLastError)[display] = code;
  return true;
}

int onXError(Display* display, XErrorEvent* event) {
  if (recordOwnError(display, event->error_code)) return 0;
  return gPreviousHandler != nullptr ? gPreviousHandler(display, event) : 0;
}

// The same for every error on one of our connections, called by Xlib for that connection alone,
// ahead of the process-wide handler: other code in the process (the toolkit's and the web view's
// error traps) swaps that handler in and out on its own thread, and an error that came while one
// of theirs was in place was lost to us (a key grab another client holds taken for granted).
Bool onConnectionError(Display* display, XErrorEvent* event, xError* /*wire*/) {
  // Handled here (not passed on to the process-wide handler) once it is recorded.
  return recordOwnError(display, event->error_code) ? False : True;
}

// A lost server connection makes Xlib end the whole process unless both the I/O error handler
// and the display's exit handler return. For our connections they do: the display is marked
// broken, every later wait on it fails, and the thread using it winds down, while the rest of the
// program runs on. Other connections keep the handling they had.
int onIOError(Display* display) {
  if (isOurs(display)) return 0;
  return gPreviousIOHandler != nullptr ? gPreviousIOHandler(display) : 0;
}

void onIOErrorExit(Display* display, void* /*unused*/) {
  std::lock_guard lock(gDisplaysMu);
  gBroken->insert(display);
}

void installErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    gPreviousHandler = XSetErrorHandler(onXError);
    gPreviousIOHandler = XSetIOErrorHandler(onIOError);
  });
}

}  // namespace

void DisplayCloser::operator()(Display* display) const {
  if (display == nullptr) return;
  if (connectionLost(display)) {
    // XCloseDisplay could wait for ever on the lock libX11 left behind; only the socket is
    // given back, and the display's memory is left to the process.
    close(ConnectionNumber(display));
  } else {
    XCloseDisplay(display);
  }
  std::lock_guard lock(gDisplaysMu);
  gDisplays->erase(display);
  gBroken->erase(display);
  gLastError->erase(display);
}

int takeLastError(Display* display) {
  XSync(display, False);
  std::lock_guard lock(gDisplaysMu);
  auto found = gLastError->find(display);
  if (found == gLastError->end()) return Success;
  int code = found->second;
  gLastError->erase(found);
  return code;
}

bool connectionLost(Display* display) {
  std::lock_guard lock(gDisplaysMu);
  return gBroken->contains(display);
}

base::Result<DisplayPtr> openDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return base::fail("no X display: DISPLAY is not set");
  installErrorHandler();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return base::fail(fmt::format("cannot open X display {}", name));
  {
    std::lock_guard lock(gDisplaysMu);
    gDisplays->insert(display);
  }
  XSetIOErrorExitHandler(display, onIOErrorExit, nullptr);
  for (int code = 1; code < 256; ++code) XESetWireToError(display, code, onConnectionError);
  return DisplayPtr(display);
}

Atoms Atoms::intern(Display* d) {
  auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
  Atoms a;
  a.clipboard = atom("CLIPBOARD");
  a.targets = atom("TARGETS");
  a.multiple = atom("MULTIPLE");
  a.timestamp = atom("TIMESTAMP");
  a.incr = atom("INCR");
  a.utf8String = atom("UTF8_STRING");
  a.string = XA_STRING;
  a.text = atom("TEXT");
  a.plainUtf8 = atom("text/plain;charset=utf-8");
  a.plain = atom("text/plain");
  a.png = atom("image/png");
  a.bmp = atom("image/bmp");
  a.xbmp = atom("image/x-bmp");
  a.xmsbmp = atom("image/x-MS-bmp");
  a.transfer = atom("BRINDLEMOOR_TRANSFER");
  a.clock = atom("BRINDLEMOOR_CLOCK");
  a.concealedHint = atom("x-kde-passwordManagerHint");
  return a;
}

Window createTransferWindow(Display* display) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  return XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent,
                       InputOnly, CopyFromParent, CWEventMask, &attributes);
}

bool waitReadable(Display* display, int wakeFd, std::chrono::milliseconds timeout) {
  if (connectionLost(display)) return false;
  XFlush(display);
  if (XPending(display) > 0) return true;
  // Flushing or reading may just have found the connection gone; its socket would then poll
  // readable for ever.
  if (connectionLost(display)) return false;
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  const int count = wakeFd >= 0 ? 2 : 1;
  const int ms =
      timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), 60'000));
  int rc = poll(fds, count, ms);
  if (rc < 0) return errno == EINTR;
  return (fds[0].revents & (POLLERR | POLLNVAL)) == 0;
}

bool fdReadable(int fd) {
  pollfd one{fd, POLLIN, 0};
  return poll(&one, 1, 0) > 0 && (one.revents & POLLIN) != 0;
}

std::optional<XEvent> waitForEvent(Display* display, Clock::time_point deadline,
                                   const EventMatch& match, const EventSink& other, int wakeFd) {
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (match(event)) return event;
      if (other) other(event);
    }
    if (wakeFd >= 0 && fdReadable(wakeFd)) return std::nullopt;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (!waitReadable(display, wakeFd, left)) return std::nullopt;
  }
}

std::optional<Time> serverTime(Display* display, Window window, Atom property,
                               Clock::time_point deadline, const EventSink& other) {
  XChangeProperty(display, window, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
  auto event = waitForEvent(
      display, deadline,
      [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window &&
               e.xproperty.atom == property;
      },
      other);
  if (!event) return std::nullopt;
  return event->xproperty.time;
}

PropertyInfo propertyInfo(Display* display, Window window, Atom property) {
  PropertyInfo info;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &info.type,
                         &info.format, &items, &after, &data) != Success) {
    return {};
  }
  if (data != nullptr) XFree(data);
  info.bytes = after;
  return info;
}

std::optional<PropertyData> takeProperty(Display* display, Window window, Atom property) {
  const PropertyInfo info = propertyInfo(display, window, property);
  if (info.type == None) return std::nullopt;
  PropertyData out;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const long words = static_cast<long>((info.bytes + 3) / 4);
  if (XGetWindowProperty(display, window, property, 0, words, True, AnyPropertyType, &out.type,
                         &out.format, &items, &after, &data) != Success) {
    return std::nullopt;
  }
  if (out.format == 32) {
    out.data.resize(items * 4);
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      const auto v = static_cast<std::uint32_t>(values[i]);
      std::memcpy(out.data.data() + 4 * i, &v, 4);
    }
  } else if (data != nullptr) {
    const std::size_t size = items * static_cast<std::size_t>(out.format / 8);
    out.data.assign(data, data + size);
  }
  if (data != nullptr) XFree(data);
  if (after != 0) XDeleteProperty(display, window, property);  // grew while we read it
  return out;
}

std::vector<std::uint32_t> items32(const PropertyData& property) {
  std::vector<std::uint32_t> items;
  if (property.format != 32) return items;
  items.resize(property.data.size() / 4);
  if (!items.empty()) std::memcpy(items.data(), property.data.data(), items.size() * 4);
  return items;
}

std::size_t maxPropertyChunk(Display* display) {
  long words = XExtendedMaxRequestSize(display);
  if (words == 0) words = XMaxRequestSize(display);
  const std::size_t bytes = static_cast<std::size_t>(words) * 4;
  return std::clamp<std::size_t>(bytes > 1024 ? bytes - 1024 : bytes, 4096, 256 * 1024);
}

}  // namespace brindlemoor::platform::x11
