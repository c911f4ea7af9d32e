// The desktop shell on Linux: a GTK 3 main loop on the main thread, one frameless window with a
// WebKitGTK view of the page, and GTK's native file dialogs. Every GTK call runs on the loop's
// thread; calls from other threads are posted to it.

#include "platform/linux/gtk_desktop.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
// Xlib defines Status as a macro, which would shadow base::Status below.
#undef Status

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <limits>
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

// What a prepared view loads until the page is served: it starts the web process.
constexpr std::string_view kBlankPage = "about:blank";

// Runs a posted task once on the loop's thread.
gboolean runTask(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  delete task;
  return G_SOURCE_REMOVE;
}

// The page is drawn without the GPU (see makeView), and nothing else in this process draws with
// GL. Told so before they start, the toolkit and WebKit leave GL alone in this process: otherwise
// GDK probes GLX for its visuals and WebKit opens an EGL display only to tell the web process
// which GPU device to use, and on a desktop without a GPU each loads the software renderer (with
// LLVM, some 30 MB) for nothing. The web process is told to draw through shared memory, and its
// device is named so that no probe is needed. A value the user set wins.
void drawWithoutGl() {
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", FALSE);
}

// WebKit's memory pressure monitor reads the system's memory figures every few seconds on a thread
// of this process, for as long as the process lives: the largest part of a hidden program's
// CPU time once its page is released. The one small page it would guard needs no such watch.
void watchNoMemoryPressure() { g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE); }

// WebKit's own allocator hands freed memory back to the system from a thread that wakes ten
// times a second in each of its processes for as long as anything was freed lately, and each
// redraw of the page frees something: a shown window whose page only steps a dot then never
// rests. With the system's allocator (WebKit's documented switch) there is no such thread, and
// the processes of a shown window took some 50 to 80 MB less in the window benchmark.
void allocateWithTheSystem() { g_setenv("Malloc", "1", FALSE); }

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
  // Steps of a release still queued in the loop find the shell gone.
  alive_.reset();
  abandonRelease();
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
  drawWithoutGl();
  watchNoMemoryPressure();
  allocateWithTheSystem();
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

void GtkDesktopShell::PrepareWindow(const WindowSettings& window) {
  if (window_ == nullptr) createWindow(window);
}

base::Status GtkDesktopShell::Run(const WindowSettings* window, std::function<void()> onStarted) {
  if (window != nullptr) {
    if (window_ == nullptr) createWindow(*window);
    openPage(*window);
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
  // Every way of showing or hiding the window (the shell's own calls, closing, the toolkit's
  // present) goes through these two signals.
  g_signal_connect(window_, "show", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkDesktopShell*>(self)->onShown();
                   }),
                   this);
  g_signal_connect(window_, "hide", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<GtkDesktopShell*>(self)->onHidden();
                   }),
                   this);
  // Runs before the window draws its view on top.
  g_signal_connect(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) {
                     const auto& background =
                         static_cast<GtkDesktopShell*>(self)->waitingBackground_;
                     if (background) {
                       gdk_cairo_set_source_rgba(cr, &*background);
                       cairo_paint(cr);
                     }
                     return FALSE;
                   }),
                   this);

  releaseAfter_ = settings.ReleasePageAfter;
  // A blank page starts the web process now; the page itself follows once it is served.
  makeView(std::string(kBlankPage));
}

void GtkDesktopShell::openPage(const WindowSettings& settings) {
  origin_ = settings.Origin;
  pageUrl_ = settings.Url;
  releaseAfter_ = settings.ReleasePageAfter;
  webkit_web_view_load_uri(view_, pageUrl_.c_str());
  if (settings.StartHidden) {
    // The page loads and the window gets its X id, but nothing is mapped until Show.
    gtk_widget_realize(window_);
    onHidden();
  } else {
    gtk_widget_show(window_);
  }
  rememberXid();
}

void GtkDesktopShell::makeView(const std::string& url) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // One page that is never navigated back and forth: no page cache and no cache of spare web
  // processes, so that a released view leaves no process behind.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (const std::string restore = restoreStorageScript(kept_); !restore.empty()) {
    WebKitUserScript* script =
        webkit_user_script_new(restore.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // The page is a list of text: drawn without the GPU compositor, which on a desktop without a
  // GPU costs a software GL renderer in two processes.
  WebKitSettings* webSettings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content, "settings", webSettings,
                                       nullptr));
  g_object_unref(webSettings);
  g_object_unref(content);
  g_object_unref(context);
  kept_ = {};
  GdkRGBA transparent{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &transparent);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_widget_show(GTK_WIDGET(view_));
}

// ---- Releasing the page of a hidden window ----

namespace {

struct LaterStep {
  std::weak_ptr<int> alive;
  GtkDesktopShell* shell;
  unsigned generation;
  std::function<void(GtkDesktopShell&)> step;
};

}  // namespace

guint GtkDesktopShell::afterward(unsigned ms, unsigned generation,
                                 std::function<void(GtkDesktopShell&)> step) {
  auto* later = new LaterStep{alive_, this, generation, std::move(step)};
  return g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      +[](gpointer data) -> gboolean {
        auto* later = static_cast<LaterStep*>(data);
        if (!later->alive.expired() && later->generation == later->shell->releaseGeneration_) {
          later->step(*later->shell);
        }
        return G_SOURCE_REMOVE;
      },
      later, +[](gpointer data) { delete static_cast<LaterStep*>(data); });
}

void GtkDesktopShell::onHidden() {
  abandonRelease();
  // Also hidden on the way out (the loop's end, the window's destruction): nothing to wait for.
  if (view_ == nullptr || !alive_ || !gtk_widget_get_realized(window_)) return;
  const auto ms = static_cast<unsigned>(
      std::clamp<std::int64_t>(releaseAfter_.count(), 0, std::numeric_limits<unsigned>::max()));
  releaseTimer_ = afterward(ms, releaseGeneration_, [](GtkDesktopShell& shell) {
    shell.releaseTimer_ = 0;
    shell.askPageToKeep(shell.releaseGeneration_);
  });
}

void GtkDesktopShell::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // The kept storage goes back once, into the page the view opens with.
  webkit_user_content_manager_remove_all_scripts(webkit_web_view_get_user_content_manager(view));
  auto* shell = static_cast<GtkDesktopShell*>(self);
  if (shell->waitingBackground_) {
    shell->waitingBackground_.reset();
    gtk_widget_queue_draw(shell->window_);
  }
}

void GtkDesktopShell::onShown() {
  abandonRelease();
  if (view_ != nullptr) return;
  // Only an opaque colour stands in for the page: the window stays as clear as the page was.
  waitingBackground_.reset();
  GdkRGBA background;
  if (!kept_.background.empty() && gdk_rgba_parse(&background, kept_.background.c_str()) &&
      background.alpha >= 1.0) {
    waitingBackground_ = background;
  }
  makeView(reopenUrl(pageUrl_, kept_));
  base::log("[window] page opened again");
}

void GtkDesktopShell::abandonRelease() {
  ++releaseGeneration_;
  for (guint* source : {&releaseTimer_, &answerLimit_}) {
    if (*source != 0) g_source_remove(*source);
    *source = 0;
  }
}

namespace {

// How long a hidden page may take to hand over its state; a page that does not answer (a hung
// script, say) is released with nothing kept.
constexpr unsigned kPageAnswerLimitMs = 3000;

struct KeepCall {
  std::weak_ptr<int> alive;
  GtkDesktopShell* shell;
  unsigned generation;
};

}  // namespace

void GtkDesktopShell::askPageToKeep(unsigned generation) {
  if (view_ == nullptr || gtk_widget_get_visible(window_)) return;
  const std::string_view script = keepPageScript();
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, onPageKept,
                                      new KeepCall{alive_, this, generation});
  answerLimit_ = afterward(kPageAnswerLimitMs, generation, [generation](GtkDesktopShell& shell) {
    shell.answerLimit_ = 0;
    base::log("[window] the hidden page did not hand over its state in time; released without it");
    shell.dropView(generation, {});
  });
}

void GtkDesktopShell::onPageKept(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<KeepCall> call(static_cast<KeepCall*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  KeptPage kept;
  if (value != nullptr && jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    kept = parseKeptPage(text);
    g_free(text);
  }
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  if (call->alive.expired() || call->generation != call->shell->releaseGeneration_) return;
  GtkDesktopShell& shell = *call->shell;
  if (shell.answerLimit_ != 0) g_source_remove(shell.answerLimit_);
  shell.answerLimit_ = 0;
  // This answer may be delivered from inside the view's own message handling: the view goes
  // once the loop is idle again, not under its own feet.
  shell.afterward(
      0, call->generation,
      [generation = call->generation, kept = std::move(kept)](GtkDesktopShell& shell) mutable {
        shell.dropView(generation, std::move(kept));
      });
}

void GtkDesktopShell::dropView(unsigned generation, KeptPage kept) {
  if (view_ == nullptr || generation != releaseGeneration_ || gtk_widget_get_visible(window_)) {
    return;
  }
  abandonRelease();
  kept_ = std::move(kept);
  // The view holds the only reference to its web context: both go, and their processes end.
  gtk_widget_destroy(GTK_WIDGET(view_));
  view_ = nullptr;
  // The toolkit's side of the page leaves free heap behind; give it back to the system.
  malloc_trim(0);
  base::logf("[window] page released after {} ms hidden{}", releaseAfter_.count(),
             kept_.state.empty() ? "" : "; its state is kept");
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
  if (uri != nullptr && std::string_view(uri) == kBlankPage) return FALSE;
  if (uri == nullptr || shell->origin_.empty() ||
      std::string_view(uri).substr(0, prefix.size()) != prefix) {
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
