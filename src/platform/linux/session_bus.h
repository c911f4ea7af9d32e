#pragma once
// Whether the D-Bus session bus can be reached without having one started.

#include "base/error.h"

namespace brindlemoor::platform {

// Succeeds when DBUS_SESSION_BUS_ADDRESS is set or $XDG_RUNTIME_DIR/bus is a socket of this
// user's: the places GIO and libdbus look before their last resort. That resort is autolaunch:
// with a display set, dbus-launch starts a bus through X11, and that bus, with whatever it
// activates (a keyring daemon, the accessibility bus), outlives the program. Callers do without
// the bus instead. The error names both places.
base::Status requireSessionBus();

// For when requireSessionBus fails: points DBUS_SESSION_BUS_ADDRESS at an address no library can
// connect to, so that nothing in this process or its children (the toolkit's accessibility
// bridge, the tray library, the web view's processes) falls back to autolaunching a bus that
// would outlive the program. requireSessionBus keeps failing with its own message afterwards.
// Call once at start, before any thread or library reads the environment.
void disableSessionBusAutolaunch();

}  // namespace brindlemoor::platform
