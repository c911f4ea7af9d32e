/*
 * Passes page events to the hub and dialog requests to the desktop shell, and restores windows by
 * who owns them. The hub, shell and window are borrowed, so they must outlive these objects.
 */
#include "launcher/shell_context.h"

#include "bridge/events.h"
#include "launcher/state.h"
#include "platform/desktop.h"
#include "platform/hotkey.h"

namespace brindlemoor::launcher {
namespace {

constexpr const char* kNoDialogs = "file dialogs need a display, and none is reachable";

}  // namespace

ShellContext::ShellContext(bridge::EventHub& events, platform::DesktopShell* desktop,
                           platform::WindowControl* window)
    : events_(events), desktop_(desktop), window_(window) {}

ShellContext::~ShellContext() {
  // A failed exchange writes the pointer it found into its first argument, hence the local copy of
  // `this`. If another context has been published meanwhile, it stays in place.
  ShellContext* self = this;
  shellCtx.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void ShellContext::EmitEvent(std::string_view name,
                             const std::optional<nlohmann::ordered_json>& payload) {
  events_.Emit(name, payload);
}

base::Result<std::string> ShellContext::SaveFileDialog(const platform::SaveDialogOptions& options) {
  // Without a display the caller gets an error it can show, not a null dereference.
  if (desktop_ == nullptr) return base::fail(kNoDialogs);
  return desktop_->SaveFileDialog(options);
}

base::Result<std::string> ShellContext::OpenFileDialog(const platform::OpenDialogOptions& options) {
  if (desktop_ == nullptr) return base::fail(kNoDialogs);
  return desktop_->OpenFileDialog(options);
}

platform::WindowControl* ShellContext::window() const { return window_; }

std::optional<unsigned long> DesktopWindows::FindByTitle(const std::string& title) {
  return platform::FindWindowByTitle(title);
}

void DesktopWindows::Restore(unsigned long window) {
  if (desktop_.IsOwnWindow(window)) {
    desktop_.RestoreAndRaise();
  } else {
    platform::RestoreForeignWindow(window);
  }
}

}  // namespace brindlemoor::launcher
