#pragma once
// Shared Xlib plumbing for the clipboard: connections, atoms, bounded event waits and property
// access. Each Display made here is used by one thread only.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
// Xlib defines Status as a macro, which would shadow base::Status in every file that includes
// it. All X headers are included above, so the macro is no longer needed.
#undef Status

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/bytes.h"
#include "base/error.h"

namespace brindlemoor::platform::x11 {

struct DisplayCloser {
  void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens a new connection to the display named by DISPLAY. X protocol errors on it (a requestor
// window that vanished mid-transfer, say) are absorbed instead of ending the process, and so is
// the loss of the connection: from then on every wait on it fails (waitReadable, waitForEvent).
base::Result<DisplayPtr> openDisplay();

// True once the connection of a display from openDisplay has been lost. From then on no Xlib call
// may be made on it: libX11 leaves it locked by the thread that met the loss, so a call from any
// other thread would wait for ever. Closing it through DisplayPtr stays safe.
bool connectionLost(Display* display);

// Waits until the server has handled every request sent so far on `display` (one of ours) and
// returns the code of the latest protocol error since the previous call, or Success.
int takeLastError(Display* display);

struct Atoms {
  Atom clipboard, targets, multiple, timestamp, incr, utf8String, string, text, plainUtf8, plain,
      png, bmp, xbmp, xmsbmp, transfer, clock,
      concealedHint;  // x-kde-passwordManagerHint, offered by password managers
  static Atoms intern(Display* display);
};

// A small unmapped window that receives property changes, for transfers and timestamps.
Window createTransferWindow(Display* display);

using Clock = std::chrono::steady_clock;
using EventMatch = std::function<bool(const XEvent&)>;
using EventSink = std::function<void(XEvent&)>;

// Waits for an event that `match` accepts, up to `deadline`; other events go to `other` (or are
// dropped). Returns nullopt on timeout, and as soon as `wakeFd` (when given) is readable.
std::optional<XEvent> waitForEvent(Display* display, Clock::time_point deadline,
                                   const EventMatch& match, const EventSink& other = {},
                                   int wakeFd = -1);

// True when `fd` has something to read, without waiting.
bool fdReadable(int fd);

// Waits until the connection has an event or `wakeFd` becomes readable, at most `timeout`
// (negative: no limit). Returns false when the wait failed (connection lost).
bool waitReadable(Display* display, int wakeFd, std::chrono::milliseconds timeout);

// The current server time, got the standard way: a zero-length append to a property of `window`
// (which selects PropertyChangeMask) and the time stamp of the resulting PropertyNotify.
std::optional<Time> serverTime(Display* display, Window window, Atom property,
                               Clock::time_point deadline, const EventSink& other = {});

struct PropertyInfo {
  Atom type = None;
  int format = 0;
  std::uint64_t bytes = 0;  // size on the server
};
PropertyInfo propertyInfo(Display* display, Window window, Atom property);

struct PropertyData {
  Atom type = None;
  int format = 0;
  // Format 8: the bytes. Format 16 and 32: each item in 2 or 4 bytes, host order (Xlib itself
  // hands format-32 items back as longs, 8 bytes each on LP64).
  base::Bytes data;
};
// Reads the whole property and deletes it.
std::optional<PropertyData> takeProperty(Display* display, Window window, Atom property);

// Items of a format-32 property.
std::vector<std::uint32_t> items32(const PropertyData& property);

// The largest single property write this server accepts, with room for the request header.
std::size_t maxPropertyChunk(Display* display);

}  // namespace brindlemoor::platform::x11
