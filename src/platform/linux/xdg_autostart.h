#pragma once
// Start at login on Linux: the XDG autostart file brindlemoor.desktop in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart by default), which session managers read at
// login. The file is ours only by name; one that a user or another tool disabled (Hidden=true,
// X-GNOME-Autostart-enabled=false) counts as off.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/start_at_login.h"

namespace brindlemoor::platform {

class XdgAutostart final : public StartAtLogin {
 public:
  // `autostartDir` is the folder of autostart files; `executable` the program they start.
  XdgAutostart(std::filesystem::path autostartDir, std::string executable);

  base::Result<bool> Enabled() override;
  base::Status SetEnabled(bool enabled) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path file_;
  std::string executable_;
};

// The autostart folder of the user: $XDG_CONFIG_HOME/autostart when that is an absolute path,
// otherwise $HOME/.config/autostart. Fails when neither can be found.
base::Result<std::filesystem::path> xdgAutostartDir();

// `argument` as one argument of a desktop entry's Exec key: quoted when it holds a character that
// needs it, with '"', '`', '$' and '\' escaped inside the quotes, and '%' doubled.
std::string desktopExecArgument(std::string_view argument);

}  // namespace brindlemoor::platform
