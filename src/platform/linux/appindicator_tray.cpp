// The tray on Linux: a StatusNotifierItem through libayatana-appindicator with a GTK menu, living
// in the desktop shell's loop. The indicator takes its icon by name from a theme folder, so the
// PNG images of the icon file are written into a private folder for the life of the tray.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/fileio.h"
#include "platform/desktop.h"
#include "platform/ico.h"
#include "platform/tray.h"

namespace brindlemoor::platform {
namespace {

constexpr const char* kIndicatorId = "brindlemoor";
constexpr const char* kIconName = "brindlemoor-tray";

// A menu item; its widget is touched on the shell's thread only.
class GtkTrayItem final : public TrayItem, public std::enable_shared_from_this<GtkTrayItem> {
 public:
  GtkTrayItem(DesktopShell& shell, GtkWidget* widget) : shell_(shell), widget_(widget) {
    g_object_ref_sink(widget_);
    g_signal_connect(widget_, "activate", G_CALLBACK(onActivate), this);
  }
  ~GtkTrayItem() override { g_object_unref(widget_); }

  void SetTitle(const std::string& title) override {
    onWidget([title](GtkWidget* w) { gtk_menu_item_set_label(GTK_MENU_ITEM(w), title.c_str()); });
  }
  void SetTooltip(const std::string& tooltip) override {
    onWidget([tooltip](GtkWidget* w) {
      gtk_widget_set_tooltip_text(w, tooltip.empty() ? nullptr : tooltip.c_str());
    });
  }
  void Disable() override {
    onWidget([](GtkWidget* w) { gtk_widget_set_sensitive(w, FALSE); });
  }
  void Show() override {
    onWidget([](GtkWidget* w) { gtk_widget_show(w); });
  }
  void Hide() override {
    onWidget([](GtkWidget* w) { gtk_widget_hide(w); });
  }
  // Shell thread only.
  void appendTo(GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget_); }

  void OnClick(std::function<void()> handler) override {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
  }

 private:
  void onWidget(std::function<void(GtkWidget*)> action) {
    // The item stays alive until the posted action has run.
    shell_.Post([self = shared_from_this(), action = std::move(action)] { action(self->widget_); });
  }
  static void onActivate(GtkMenuItem*, gpointer data) {
    auto* item = static_cast<GtkTrayItem*>(data);
    std::function<void()> handler;
    {
      std::lock_guard lock(item->mu_);
      handler = item->handler_;
    }
    if (handler) handler();
  }

  DesktopShell& shell_;
  GtkWidget* widget_;
  std::mutex mu_;
  std::function<void()> handler_;
};

// What the tray shares with the tasks it posts to the shell's loop and with its ready thread. A
// posted task holds it, so one that runs after the tray is gone finds it closed, never a freed
// tray.
struct TrayShared {
  std::mutex mu;
  bool closed = false;  // the tray is gone: posted tasks do nothing
  std::thread ready;    // runs the ready callback; joined by the tray
  std::function<void()> onExit;
  AppIndicator* indicator = nullptr;  // shell thread only
  GtkWidget* menu = nullptr;          // shell thread only
};

class AppIndicatorTray final : public Tray {
 public:
  explicit AppIndicatorTray(DesktopShell& shell) : shell_(shell) {}
  ~AppIndicatorTray() override {
    std::thread ready;
    {
      std::lock_guard lock(shared_->mu);
      shared_->closed = true;
      ready = std::move(shared_->ready);
    }
    if (ready.joinable()) ready.join();
    shell_.Post([shared = shared_] { release(*shared); });
    if (!iconDir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(iconDir_, ignored);
    }
  }

  void Run(std::function<void()> onReady, std::function<void()> onExit) override {
    {
      std::lock_guard lock(shared_->mu);
      shared_->onExit = std::move(onExit);
    }
    shell_.Post([shared = shared_, onReady = std::move(onReady)] {
      std::lock_guard lock(shared->mu);
      if (shared->closed || shared->indicator != nullptr) return;
      shared->menu = gtk_menu_new();
      g_object_ref_sink(shared->menu);
      shared->indicator = app_indicator_new(kIndicatorId, kIconName,
                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
      app_indicator_set_status(shared->indicator, APP_INDICATOR_STATUS_ACTIVE);
      app_indicator_set_menu(shared->indicator, GTK_MENU(shared->menu));
      // The ready callback builds the menu, writing the icon's files on the way: it runs off
      // the loop, on a thread that the tray joins before it goes.
      shared->ready = std::thread(onReady);
    });
  }

  base::Status SetIcon(std::span<const std::uint8_t> icoBytes) override {
    auto images = parseIcoPngs(icoBytes);
    if (!images) return std::unexpected(images.error());
    auto dir = writeIconTheme(*images);
    if (!dir) return std::unexpected(dir.error());
    onIndicator([dir = *dir](AppIndicator* indicator) {
      app_indicator_set_icon_theme_path(indicator, dir.c_str());
      app_indicator_set_icon_full(indicator, kIconName, "Brindlemoor");
    });
    return {};
  }

  void SetTooltip(const std::string& tooltip) override {
    // A StatusNotifierItem has no tooltip of its own in this library; hosts show the title.
    onIndicator([tooltip](AppIndicator* indicator) {
      app_indicator_set_title(indicator, tooltip.c_str());
    });
  }

  std::shared_ptr<TrayItem> AddItem(const std::string& title,
                                    const std::string& tooltip) override {
    auto item = std::make_shared<GtkTrayItem>(shell_, gtk_menu_item_new_with_label(title.c_str()));
    if (!tooltip.empty()) item->SetTooltip(tooltip);
    appendAndShow(item);
    return item;
  }

  void AddSeparator() override {
    shell_.Post([shared = shared_] {
      if (shared->menu == nullptr) return;
      GtkWidget* separator = gtk_separator_menu_item_new();
      gtk_menu_shell_append(GTK_MENU_SHELL(shared->menu), separator);
      gtk_widget_show(separator);
    });
  }

  void Quit() override {
    shell_.Post([shared = shared_] {
      if (shared->indicator == nullptr) return;
      release(*shared);
      std::function<void()> onExit;
      {
        std::lock_guard lock(shared->mu);
        onExit = std::move(shared->onExit);
      }
      if (onExit) std::thread(onExit).detach();
    });
  }

 private:
  // Removes the icon at once; the objects behind it go only once the current round of the loop
  // is over, since the click that asked for this may still be on its way through them. Shell
  // thread only.
  static void release(TrayShared& shared) {
    if (shared.indicator == nullptr) return;
    app_indicator_set_status(shared.indicator, APP_INDICATOR_STATUS_PASSIVE);
    struct Gone {
      AppIndicator* indicator;
      GtkWidget* menu;
    };
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* gone = static_cast<Gone*>(data);
          g_object_unref(gone->indicator);
          g_object_unref(gone->menu);
          delete gone;
          return G_SOURCE_REMOVE;
        },
        new Gone{shared.indicator, shared.menu});
    shared.indicator = nullptr;
    shared.menu = nullptr;
  }

  // Runs `action` on the indicator in the shell's loop, if the indicator is there by then.
  void onIndicator(std::function<void(AppIndicator*)> action) {
    shell_.Post([shared = shared_, action = std::move(action)] {
      if (shared->indicator != nullptr) action(shared->indicator);
    });
  }

  void appendAndShow(const std::shared_ptr<GtkTrayItem>& item) {
    // The item's own Show posts after this, so it lands in the menu first.
    shell_.Post([shared = shared_, item] {
      if (shared->menu == nullptr) return;
      item->appendTo(shared->menu);
    });
    item->Show();
  }

  // hicolor/<n>x<n>/apps/<name>.png for each image, in a folder of this process's own.
  base::Result<std::string> writeIconTheme(const std::vector<IcoImage>& images) {
    if (iconDir_.empty()) {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      std::filesystem::path base = runtime != nullptr && *runtime == '/'
                                       ? std::filesystem::path(runtime)
                                       : std::filesystem::temp_directory_path();
      char templ[] = "brindlemoor-icons-XXXXXX";
      std::string pattern = (base / templ).string();
      if (mkdtemp(pattern.data()) == nullptr)
        return base::fail("creating the tray icon folder: " + std::string(strerror(errno)));
      iconDir_ = pattern;
    }
    for (const auto& image : images) {
      auto dir = std::filesystem::path(iconDir_) / "hicolor" /
                 (std::to_string(image.Size) + "x" + std::to_string(image.Size)) / "apps";
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      if (ec) return base::fail("creating the tray icon folder: " + ec.message());
      auto written = base::writeFileAtomic(dir / (std::string(kIconName) + ".png"),
                                           image.Png, 0644);
      if (!written) return std::unexpected(written.error());
    }
    return iconDir_;
  }

  DesktopShell& shell_;
  std::shared_ptr<TrayShared> shared_ = std::make_shared<TrayShared>();
  std::string iconDir_;  // made by the first SetIcon
};

}  // namespace

std::unique_ptr<Tray> NewTray(DesktopShell& shell) {
  return std::make_unique<AppIndicatorTray>(shell);
}

}  // namespace brindlemoor::platform
