#pragma once
// The GTK 3 + WebKitGTK desktop shell (see platform/desktop.h).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.h"

namespace brindlemoor::platform {

class GtkDesktopShell final : public DesktopShell {
 public:
  explicit GtkDesktopShell(std::function<void()> onDisplayLost);
  ~GtkDesktopShell() override;

  base::Status Run(const WindowSettings* window, std::function<void()> onStarted) override;
  void Quit() override;
  base::Result<std::string> SaveFileDialog(const SaveDialogOptions& options) override;
  base::Result<std::string> OpenFileDialog(const OpenDialogOptions& options) override;
  bool IsOwnWindow(unsigned long nativeId) const override;
  void Post(std::function<void()> task) override;
  void RestoreAndRaise() override;

  void Minimise() override;
  void ToggleMaximise() override;
  void Hide() override;
  void Show() override;
  void Unminimise() override;
  void BeginDrag() override;

 private:
  friend base::Result<std::unique_ptr<DesktopShell>> NewDesktopShell(std::function<void()>);

  void createWindow(const WindowSettings& settings);
  void rememberXid();
  // Runs `action` with the window on the loop's thread; nothing without a window.
  void withWindow(std::function<void(GtkWindow*)> action);
  base::Result<std::string> runDialog(bool save, std::string title, std::string defaultName,
                                      std::vector<FileFilter> filters);
  // Answers every open dialog "cancelled" and refuses new ones.
  void cancelDialogs();
  void settle(const std::shared_ptr<std::promise<std::string>>& answer, std::string path);

  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void onDialogResponse(GtkNativeDialog* dialog, gint response, gpointer data);

  std::function<void()> onDisplayLost_;
  std::function<void()> lostHandler_;
  GMainLoop* loop_;
  GtkWidget* window_ = nullptr;  // touched on the loop's thread only
  std::string origin_;
  std::jthread starter_;

  mutable std::mutex mu_;
  unsigned long xid_ = 0;
  bool running_ = false;
  bool quitRequested_ = false;
  // Dialogs still open; answered with "cancelled" when the loop ends under them.
  std::vector<std::shared_ptr<std::promise<std::string>>> pendingDialogs_;
};

}  // namespace brindlemoor::platform
