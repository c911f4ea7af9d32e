#include "platform/linux/session_bus.h"

#include <fmt/format.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace brindlemoor::platform {

namespace {

// GIO and libdbus both refuse this address ("unknown transport") instead of looking further.
constexpr const char* kNoBusAddress = "disabled:";

}  // namespace

base::Status requireSessionBus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0' && std::string_view(address) != kNoBusAddress) {
    return {};
  }
  // The runtime folder as GIO takes it (it falls back to the cache folder when the variable is
  // unset), and the same three checks it makes of the socket.
  const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  struct stat info {};
  if (stat(socket.c_str(), &info) == 0 && info.st_uid == geteuid() && S_ISSOCK(info.st_mode)) {
    return {};
  }
  return base::fail(fmt::format(
      "no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set and there is no bus at {}",
      socket));
}

void disableSessionBusAutolaunch() {
  setenv("DBUS_SESSION_BUS_ADDRESS", kNoBusAddress, 1);
}

}  // namespace brindlemoor::platform
