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

class AppIndicatorTray final : public Tray {
 public:
  explicit AppIndicatorTray(DesktopShell& shell) : shell_(shell) {}
  ~AppIndicatorTray() override {
    if (!iconDir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(iconDir_, ignored);
    }
  }

  void Run(std::function<void()> onReady, std::function<void()> onExit) override {
    onExit_ = std::move(onExit);
    shell_.Post([this, onReady = std::move(onReady)] {
      menu_ = gtk_menu_new();
      g_object_ref_sink(menu_);
      indicator_ = app_indicator_new(kIndicatorId, kIconName,
                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
      app_indicator_set_menu(indicator_, GTK_MENU(menu_));
      // The ready callback adds items and may block on the store: it runs off the loop.
      std::thread(onReady).detach();
    });
  }

  base::Status SetIcon(std::span<const std::uint8_t> icoBytes) override {
    auto images = parseIcoPngs(icoBytes);
    if (!images) return std::unexpected(images.error());
    auto dir = writeIconTheme(*images);
    if (!dir) return std::unexpected(dir.error());
    shell_.Post([this, dir = *dir] {
      if (indicator_ == nullptr) return;
      app_indicator_set_icon_theme_path(indicator_, dir.c_str());
      app_indicator_set_icon_full(indicator_, kIconName, "Brindlemoor");
    });
    return {};
  }

  void SetTooltip(const std::string& tooltip) override {
    // A StatusNotifierItem has no tooltip of its own in this library; hosts show the title.
    shell_.Post([this, tooltip] {
      if (indicator_ != nullptr) app_indicator_set_title(indicator_, tooltip.c_str());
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
    shell_.Post([this] {
      if (menu_ == nullptr) return;
      GtkWidget* separator = gtk_separator_menu_item_new();
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), separator);
      gtk_widget_show(separator);
    });
  }

  void Quit() override {
    shell_.Post([this] {
      if (indicator_ == nullptr) return;
      // The icon goes at once; the objects behind it only once the current round of the loop
      // is over, since the click that asked for this may still be on its way through them.
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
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
          new Gone{indicator_, menu_});
      indicator_ = nullptr;
      menu_ = nullptr;
      if (onExit_) std::thread(onExit_).detach();
    });
  }

 private:
  void appendAndShow(const std::shared_ptr<GtkTrayItem>& item) {
    // The item's own Show posts after this, so it lands in the menu first.
    shell_.Post([this, item] {
      if (menu_ == nullptr) return;
      item->appendTo(menu_);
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
  std::function<void()> onExit_;
  std::string iconDir_;
  AppIndicator* indicator_ = nullptr;  // shell thread only
  GtkWidget* menu_ = nullptr;          // shell thread only
};

}  // namespace

std::unique_ptr<Tray> NewTray(DesktopShell& shell) {
  return std::make_unique<AppIndicatorTray>(shell);
}

}  // namespace brindlemoor::platform
