#pragma once
// Whether the program starts when the user logs in: its entry in the system's list of programs
// to start at login (an XDG autostart file on Linux, a value under the Run key on Windows). The
// state is read back from the system every time, never remembered, so what the user sees is
// what will happen at the next login, whoever changed it.

#include <memory>

#include "base/error.h"

namespace brindlemoor::platform {

// The option the login entry starts the program with: the window stays hidden (tray and capture
// only) until the user asks for it.
inline constexpr const char* kStartHiddenOption = "--hidden";

class StartAtLogin {
 public:
  virtual ~StartAtLogin() = default;

  // True when an entry that the system will act on starts this program at login.
  virtual base::Result<bool> Enabled() = 0;
  // Writes the entry (for this program's own executable, with kStartHiddenOption) or removes it.
  // Removing an entry that is not there succeeds.
  virtual base::Status SetEnabled(bool enabled) = 0;
};

// The entry for the running executable in the current user's login items.
std::unique_ptr<StartAtLogin> NewStartAtLogin();

}  // namespace brindlemoor::platform
