#pragma once
// The GTK 3 + WebKitGTK desktop shell (see platform/desktop.h).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.h"
#include "platform/page_keep.h"

namespace brindlemoor::platform {

class GtkDesktopShell final : public DesktopShell {
 public:
  explicit GtkDesktopShell(std::function<void()> onDisplayLost);
  ~GtkDesktopShell() override;

  void PrepareWindow(const WindowSettings& window) override;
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

  // The hidden window, with a view whose web process is already starting (it loads a blank
  // page until openPage).
  void createWindow(const WindowSettings& settings);
  // Opens the page in the window's view, then shows the window (or, starting hidden, only
  // realizes it).
  void openPage(const WindowSettings& settings);
  // The page's web view, in a private web context of its own (and so with web and network
  // processes of its own), opened at `url`; the local storage kept at a release goes back first.
  void makeView(const std::string& url);
  void rememberXid();

  // ---- Releasing the page of a hidden window (all on the loop's thread) ----
  //
  // Hidden for ReleasePageAfter: the page is asked for its state, then the view is destroyed
  // and its web context with it, so the web and network processes end. Shown again: a new view
  // opens the page with the kept state. Every step carries the generation it was started in;
  // a show, or the shell going, starts a new generation, so a step of an abandoned release
  // does nothing when it comes.
  void onShown();
  void onHidden();
  void askPageToKeep(unsigned generation);
  void dropView(unsigned generation, KeptPage kept);
  void abandonRelease();
  // Runs `step` with the shell after `ms` (0: when the loop is next idle), unless the shell
  // has gone or a new generation has begun by then.
  guint afterward(unsigned ms, unsigned generation, std::function<void(GtkDesktopShell&)> step);
  static void onPageKept(GObject* view, GAsyncResult* result, gpointer data);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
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

  // The page and its release; on the loop's thread only.
  WebKitWebView* view_ = nullptr;  // null while the page is released
  std::string pageUrl_;
  std::chrono::milliseconds releaseAfter_ = kReleasePageAfter;
  KeptPage kept_;  // what the released page kept, until a new view takes it
  // The released page's background, painted under the new view until its page has loaded, so
  // that the window shown again is never an empty frame.
  std::optional<GdkRGBA> waitingBackground_;
  unsigned releaseGeneration_ = 0;
  guint releaseTimer_ = 0;  // the hidden window's wait; 0 when none runs
  guint answerLimit_ = 0;   // bounds the wait for the page's state; 0 when none runs
  // Expires with the shell, so that a step still queued in the loop when it goes does nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::jthread starter_;

  mutable std::mutex mu_;
  unsigned long xid_ = 0;
  bool running_ = false;
  bool quitRequested_ = false;
  // Dialogs still open; answered with "cancelled" when the loop ends under them.
  std::vector<std::shared_ptr<std::promise<std::string>>> pendingDialogs_;
};

}  // namespace brindlemoor::platform
