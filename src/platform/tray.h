#pragma once
// The system-tray icon and its menu. Items report clicks through callbacks, which run on the
// shell's thread; every method may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"

namespace brindlemoor::platform {

class TrayItem {
 public:
  virtual ~TrayItem() = default;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetTooltip(const std::string& tooltip) = 0;
  virtual void Disable() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Called on each click of the item (on the shell's thread).
  virtual void OnClick(std::function<void()> handler) = 0;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Makes the icon; `onReady` runs once the icon exists, `onExit` once after Quit removed it.
  virtual void Run(std::function<void()> onReady, std::function<void()> onExit) = 0;
  // The icon from the bytes of an ICO file (PNG images inside).
  virtual base::Status SetIcon(std::span<const std::uint8_t> icoBytes) = 0;
  virtual void SetTooltip(const std::string& tooltip) = 0;
  virtual std::shared_ptr<TrayItem> AddItem(const std::string& title,
                                            const std::string& tooltip) = 0;
  virtual void AddSeparator() = 0;
  // Removes the icon and its menu; later calls do nothing.
  virtual void Quit() = 0;
};

class DesktopShell;
// A tray living in `shell`'s loop.
std::unique_ptr<Tray> NewTray(DesktopShell& shell);

}  // namespace brindlemoor::platform
