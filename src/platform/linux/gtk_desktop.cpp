// The desktop shell on Linux: a GTK 3 main loop on the main thread, one frameless window with a
// WebKitGTK view of the page, and GTK's native file dialogs. Every GTK call runs on the loop's
// thread; calls from other threads are posted to it.

#include "platform/linux/gtk_desktop.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
// Xlib defines Status as a macro, which would shadow base::Status below.
#undef Status

#include <algorithm>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "base/logger.h"

namespace brindlemoor::platform {
namespace {

// Xlib's I/O error handlers are process-wide C callbacks, so the one shell's reaction to losing
// the display has to be reachable from a plain function.
std::function<void()>* gOnDisplayLost = nullptr;
Display* gShellDisplay = nullptr;
XIOErrorHandler gPreviousIOHandler = nullptr;

// GDK's own handler ends the process on the spot. For the shell's connection the handler returns
// so the exit handler below runs instead; other connections keep their previous handling.
int onIOError(Display* display) {
  if (display == gShellDisplay) return 0;
  return gPreviousIOHandler != nullptr ? gPreviousIOHandler(display) : 0;
}

[[noreturn]] void onShellDisplayLost(Display* /*display*/, void* /*unused*/) {
  if (gOnDisplayLost != nullptr && *gOnDisplayLost) (*gOnDisplayLost)();
  std::_Exit(0);
}

// Runs a posted task once on the loop's thread.
gboolean runTask(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  delete task;
  return G_SOURCE_REMOVE;
}

void addFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& spec : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, spec.DisplayName.c_str());
    gtk_file_filter_add_pattern(filter, spec.Pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

}  // namespace

GtkDesktopShell::GtkDesktopShell(std::function<void()> onDisplayLost)
    : onDisplayLost_(std::move(onDisplayLost)), loop_(g_main_loop_new(nullptr, FALSE)) {}

GtkDesktopShell::~GtkDesktopShell() {
  if (starter_.joinable()) starter_.join();
  if (window_ != nullptr) gtk_widget_destroy(window_);
  g_main_loop_unref(loop_);
  gOnDisplayLost = nullptr;
}

base::Result<std::unique_ptr<DesktopShell>> NewDesktopShell(std::function<void()> onDisplayLost) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return base::fail("no display: DISPLAY is not set");
  // The hotkey and the window lookup speak X11, so the shell does too, also inside a Wayland
  // session (through XWayland).
  gdk_set_allowed_backends("x11");
  XInitThreads();
  if (!gtk_init_check(nullptr, nullptr))
    return base::fail(std::string("cannot open display ") + display);
  auto shell = std::unique_ptr<GtkDesktopShell>(new GtkDesktopShell(std::move(onDisplayLost)));
  gShellDisplay = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // Dialogs still waiting for an answer are answered "cancelled" first, so no caller waits on a
  // loop that will never run again.
  shell->lostHandler_ = [raw = shell.get()] {
    raw->cancelDialogs();
    if (raw->onDisplayLost_) raw->onDisplayLost_();
  };
  gOnDisplayLost = &shell->lostHandler_;
  gPreviousIOHandler = XSetIOErrorHandler(onIOError);
  XSetIOErrorExitHandler(gShellDisplay, onShellDisplayLost, nullptr);
  return std::unique_ptr<DesktopShell>(std::move(shell));
}

void GtkDesktopShell::Post(std::function<void()> task) {
  // Always through the loop, never run in place: g_main_context_invoke would run the task on the
  // calling thread whenever that thread can take the context, as a start-up thread can before
  // the loop runs, and GTK must only ever be touched from the loop's thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, runTask, new std::function<void()>(std::move(task)), nullptr);
}

base::Status GtkDesktopShell::Run(const WindowSettings* window, std::function<void()> onStarted) {
  if (window != nullptr) {
    origin_ = window->Origin;
    createWindow(*window);
  }
  if (onStarted) starter_ = std::jthread(std::move(onStarted));
  {
    std::lock_guard lock(mu_);
    running_ = !quitRequested_;
  }
  if (running_) g_main_loop_run(loop_);
  {
    std::lock_guard lock(mu_);
    running_ = false;
  }
  cancelDialogs();
  if (window_ != nullptr) gtk_widget_hide(window_);
  return {};
}

void GtkDesktopShell::cancelDialogs() {
  std::lock_guard lock(mu_);
  quitRequested_ = true;  // no dialog opens any more
  for (auto& pending : pendingDialogs_) pending->set_value("");
  pendingDialogs_.clear();
}

void GtkDesktopShell::Quit() {
  {
    std::lock_guard lock(mu_);
    quitRequested_ = true;
  }
  Post([this] { g_main_loop_quit(loop_); });
}

void GtkDesktopShell::createWindow(const WindowSettings& settings) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, settings.Title.c_str());
  gtk_window_set_default_size(win, settings.Width, settings.Height);
  gtk_window_set_decorated(win, FALSE);
  gtk_window_set_icon_name(win, "brindlemoor");
  // A transparent window background under a transparent page lets the page draw the whole
  // window, corners included, where the screen supports an alpha channel.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
    gtk_widget_set_visual(window_, rgba);
  }
  gtk_widget_set_app_paintable(window_, TRUE);
  // Closing hides the window; the program goes on in the background.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) {
                     gtk_widget_hide(widget);
                     return TRUE;
                   }),
                   nullptr);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  g_object_unref(context);
  WebKitSettings* webSettings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(webSettings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(webSettings, FALSE);
  GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &transparent);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, settings.Url.c_str());
  if (settings.StartHidden) {
    // The page loads and the window gets its X id, but nothing is mapped until Show.
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_realize(window_);
  } else {
    gtk_widget_show_all(window_);
  }
  rememberXid();
}

gboolean GtkDesktopShell::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  auto* shell = static_cast<GtkDesktopShell*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string prefix = shell->origin_ + "/";
  if (uri == nullptr || std::string_view(uri).substr(0, prefix.size()) != prefix) {
    // The page is the program's own; nothing else may load in its window.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void GtkDesktopShell::withWindow(std::function<void(GtkWindow*)> action) {
  Post([this, action = std::move(action)] {
    if (window_ != nullptr) action(GTK_WINDOW(window_));
  });
}

void GtkDesktopShell::Minimise() {
  withWindow([](GtkWindow* w) { gtk_window_iconify(w); });
}

void GtkDesktopShell::ToggleMaximise() {
  withWindow([](GtkWindow* w) {
    if (gtk_window_is_maximized(w)) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
  });
}

void GtkDesktopShell::Hide() {
  withWindow([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}

void GtkDesktopShell::Show() {
  withWindow([](GtkWindow* w) {
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present(w);
  });
}

void GtkDesktopShell::Unminimise() {
  withWindow([](GtkWindow* w) { gtk_window_deiconify(w); });
}

void GtkDesktopShell::RestoreAndRaise() {
  withWindow([](GtkWindow* w) {
    gtk_window_deiconify(w);
    gtk_window_unmaximize(w);
    gtk_widget_show(GTK_WIDGET(w));
    gtk_window_present(w);
  });
}

void GtkDesktopShell::BeginDrag() {
  withWindow([](GtkWindow* w) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(GTK_WIDGET(w)));
    int x = 0;
    int y = 0;
    GdkModifierType mask{};
    gdk_window_get_device_position(root, pointer, &x, &y, &mask);
    // The press may already be over by the time the page's request arrives; a drag without a
    // held button would leave the window glued to the pointer.
    if ((mask & GDK_BUTTON1_MASK) == 0) return;
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
  });
}

bool GtkDesktopShell::IsOwnWindow(unsigned long nativeId) const {
  std::lock_guard lock(mu_);
  return nativeId != 0 && nativeId == xid_;
}

void GtkDesktopShell::rememberXid() {
  if (window_ == nullptr) return;
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  if (gdkWindow == nullptr) return;
  std::lock_guard lock(mu_);
  xid_ = GDK_WINDOW_XID(gdkWindow);
}

base::Result<std::string> GtkDesktopShell::runDialog(bool save, std::string title,
                                                     std::string defaultName,
                                                     std::vector<FileFilter> filters) {
  auto answer = std::make_shared<std::promise<std::string>>();
  auto future = answer->get_future();
  {
    std::lock_guard lock(mu_);
    if (quitRequested_) return base::fail("the window is closing");
    pendingDialogs_.push_back(answer);
  }
  Post([this, save, title = std::move(title), defaultName = std::move(defaultName),
        filters = std::move(filters), answer] {
    GtkWindow* parent =
        window_ != nullptr && gtk_widget_get_visible(window_) ? GTK_WINDOW(window_) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!defaultName.empty()) gtk_file_chooser_set_current_name(chooser, defaultName.c_str());
    }
    addFilters(chooser, filters);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
    auto* state =
        new std::pair<GtkDesktopShell*, std::shared_ptr<std::promise<std::string>>>(this, answer);
    g_signal_connect(dialog, "response", G_CALLBACK(onDialogResponse), state);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return future.get();
}

void GtkDesktopShell::onDialogResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* state =
      static_cast<std::pair<GtkDesktopShell*, std::shared_ptr<std::promise<std::string>>>*>(data);
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = chosen;
      g_free(chosen);
    }
  }
  state->first->settle(state->second, std::move(path));
  delete state;
  // Released once this signal is over: the native dialog is still emitting it, and a dialog
  // destroyed under its own emission can keep the next one from showing.
  gtk_native_dialog_hide(dialog);
  g_idle_add(
      +[](gpointer data) -> gboolean {
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(data));
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      dialog);
}

void GtkDesktopShell::settle(const std::shared_ptr<std::promise<std::string>>& answer,
                             std::string path) {
  std::lock_guard lock(mu_);
  auto found = std::find(pendingDialogs_.begin(), pendingDialogs_.end(), answer);
  if (found == pendingDialogs_.end()) return;  // settled already when the loop ended
  pendingDialogs_.erase(found);
  answer->set_value(std::move(path));
}

base::Result<std::string> GtkDesktopShell::SaveFileDialog(const SaveDialogOptions& options) {
  return runDialog(true, options.Title, options.DefaultFilename, options.Filters);
}

base::Result<std::string> GtkDesktopShell::OpenFileDialog(const OpenDialogOptions& options) {
  return runDialog(false, options.Title, "", options.Filters);
}

}  // namespace brindlemoor::platform
