#pragma once
// The shell's context as the rest of the program sees it once the start-up callback published
// it: events to the page (through the bridge's event hub), the native file dialogs, and the
// window when there is one.

#include <optional>
#include <string>

#include "platform/shell.h"
#include "shortcut/shortcut.h"

namespace brindlemoor {
namespace bridge {
class EventHub;
}
namespace platform {
class DesktopShell;
class WindowControl;
}  // namespace platform
}  // namespace brindlemoor

namespace brindlemoor::launcher {

class ShellContext final : public platform::Shell {
 public:
  // `desktop` (the dialogs) and `window` may be null: without a display there are no dialogs,
  // and with --serve no window.
  ShellContext(bridge::EventHub& events, platform::DesktopShell* desktop,
               platform::WindowControl* window);
  // Withdraws itself from shellCtx when it is the one published there.
  ~ShellContext() override;
  ShellContext(const ShellContext&) = delete;
  ShellContext& operator=(const ShellContext&) = delete;

  void EmitEvent(std::string_view name,
                 const std::optional<nlohmann::ordered_json>& payload = std::nullopt) override;
  base::Result<std::string> SaveFileDialog(const platform::SaveDialogOptions& options) override;
  base::Result<std::string> OpenFileDialog(const platform::OpenDialogOptions& options) override;

  // The main window, or null when the program runs without one.
  platform::WindowControl* window() const;

 private:
  bridge::EventHub& events_;
  platform::DesktopShell* desktop_;
  platform::WindowControl* window_;
};

// Finds windows on the desktop for BringToFront; the program's own window is restored through
// its shell, any other through the window system.
class DesktopWindows final : public shortcut::Windows {
 public:
  explicit DesktopWindows(platform::DesktopShell& desktop) : desktop_(desktop) {}
  std::optional<unsigned long> FindByTitle(const std::string& title) override;
  void Restore(unsigned long window) override;

 private:
  platform::DesktopShell& desktop_;
};

}  // namespace brindlemoor::launcher
