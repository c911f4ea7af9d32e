// The tray on Shell_NotifyIconW: a hidden window of the tray's own, made on the shell's thread,
// receives the icon's clicks and shows the menu, which is built from the items' current state
// each time it opens. Win32 menus have no tooltips of their own: a tracking tooltip follows the
// highlighted item and shows that item's tooltip beside it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <mutex>
#include <optional>
#include <vector>

#include "platform/desktop.h"
#include "platform/ico.h"
#include "platform/tray.h"
#include "platform/win32/wide.h"

namespace brindlemoor::platform {
namespace {

constexpr wchar_t kTrayClass[] = L"BrindlemoorTray";
constexpr UINT kIconMessage = WM_APP + 20;
constexpr UINT kFirstCommand = 100;

class Win32TrayItem final : public TrayItem {
 public:
  Win32TrayItem(std::string title, std::string tooltip)
      : title_(std::move(title)), tooltip_(std::move(tooltip)) {}
  void SetTitle(const std::string& title) override {
    with([&] { title_ = title; });
  }
  void SetTooltip(const std::string& tooltip) override {
    with([&] { tooltip_ = tooltip; });
  }
  void Disable() override {
    with([&] { enabled_ = false; });
  }
  void Show() override {
    with([&] { visible_ = true; });
  }
  void Hide() override {
    with([&] { visible_ = false; });
  }
  void OnClick(std::function<void()> handler) override {
    with([&] { onClick_ = handler; });
  }

  struct State {
    std::string title;
    std::string tooltip;
    bool enabled;
    bool visible;
  };
  State state() {
    std::lock_guard lock(mu_);
    return {title_, tooltip_, enabled_, visible_};
  }
  void click() {
    std::function<void()> handler;
    with([&] { handler = onClick_; });
    if (handler) handler();
  }

 private:
  template <class F>
  void with(F change) {
    std::lock_guard lock(mu_);
    change();
  }
  std::mutex mu_;
  std::string title_;
  std::string tooltip_;
  bool enabled_ = true;
  bool visible_ = true;
  std::function<void()> onClick_;
};

// A menu entry: an item or a separator (null).
using Entry = std::shared_ptr<Win32TrayItem>;

// A menu shows "&" as the underline of the next letter; a clip's text must show as it is.
std::wstring menuLabel(const std::string& title) {
  std::wstring label;
  for (wchar_t c : win32::wide(title)) {
    if (c == L'&') label += L'&';
    label += c;
  }
  return label;
}

// The tray's state, shared with the tasks it posts to the shell's loop and with its window. A
// posted task holds it, so one that runs after the tray is gone finds the state, never a freed
// tray; the window's pointer to it stays good until the task that destroys the window has run.
class TrayState {
 public:
  // Shell thread: the window and the icon, unless the tray was quit first.
  bool create() {
    {
      std::lock_guard lock(mu_);
      if (quit_) return false;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kTrayClass;
    RegisterClassExW(&windowClass);
    window_ = CreateWindowExW(0, kTrayClass, L"Brindlemoor tray", WS_OVERLAPPED, 0, 0, 0, 0,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) return true;
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    NOTIFYICONDATAW data = iconData();
    data.uFlags = NIF_MESSAGE;
    data.uCallbackMessage = kIconMessage;
    Shell_NotifyIconW(NIM_ADD, &data);
    update(NIF_ICON | NIF_TIP);
    return true;
  }

  // Shell thread.
  void setIcon(HICON icon) {
    if (icon_ != nullptr) DestroyIcon(icon_);
    icon_ = icon;
    update(NIF_ICON);
  }
  void setTooltip(std::wstring tooltip) {
    tooltip_ = std::move(tooltip);
    update(NIF_TIP);
  }

  void add(Entry entry) {
    std::lock_guard lock(mu_);
    entries_.push_back(std::move(entry));
  }

  void setOnExit(std::function<void()> onExit) {
    std::lock_guard lock(mu_);
    onExit_ = std::move(onExit);
  }

  // Marks the tray quit; the exit callback, the first time only.
  std::optional<std::function<void()>> markQuit() {
    std::lock_guard lock(mu_);
    if (quit_) return std::nullopt;
    quit_ = true;
    return std::move(onExit_);
  }

  // Shell thread: removes the icon and the window.
  void destroy() {
    if (itemTip_ != nullptr) DestroyWindow(itemTip_);
    itemTip_ = nullptr;
    if (window_ != nullptr) {
      NOTIFYICONDATAW data = iconData();
      Shell_NotifyIconW(NIM_DELETE, &data);
      DestroyWindow(window_);
      window_ = nullptr;
    }
    if (icon_ != nullptr) DestroyIcon(icon_);
    icon_ = nullptr;
  }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<TrayState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (state != nullptr && message == kIconMessage &&
        (LOWORD(lParam) == WM_RBUTTONUP || LOWORD(lParam) == WM_LBUTTONUP)) {
      state->showMenu();
      return 0;
    }
    if (state != nullptr && message == WM_MENUSELECT) {
      state->followSelection(reinterpret_cast<HMENU>(lParam), LOWORD(wParam), HIWORD(wParam));
    }
    if (state != nullptr && message == WM_EXITMENULOOP) state->hideItemTip();
    return DefWindowProcW(window, message, wParam, lParam);
  }

  // Shell thread, while the menu is open: the tooltip of the highlighted item beside it, or none.
  void followSelection(HMENU menu, UINT command, UINT flags) {
    const bool closed = flags == 0xFFFF && menu == nullptr;
    const size_t index = command - kFirstCommand;
    if (closed || (flags & (MF_POPUP | MF_SEPARATOR)) != 0 || command < kFirstCommand ||
        index >= menuTooltips_.size() || menuTooltips_[index].empty()) {
      hideItemTip();
      return;
    }
    RECT item{};
    for (int position = 0, count = GetMenuItemCount(menu); position < count; ++position) {
      if (GetMenuItemID(menu, position) == command) {
        GetMenuItemRect(window_, menu, static_cast<UINT>(position), &item);
        break;
      }
    }
    if (!ensureItemTip()) return;
    tipText_ = menuTooltips_[index];
    TOOLINFOW tool = itemTool();
    tool.lpszText = tipText_.data();
    SendMessageW(itemTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(itemTip_, TTM_TRACKPOSITION, 0, MAKELPARAM(item.right + 4, item.top));
    SendMessageW(itemTip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
  }

  void hideItemTip() {
    if (itemTip_ == nullptr) return;
    TOOLINFOW tool = itemTool();
    SendMessageW(itemTip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
  }

  TOOLINFOW itemTool() const {
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V1_SIZE;
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = window_;
    tool.uId = 1;
    return tool;
  }

  // The tooltip window, made the first time an item with a tooltip is highlighted.
  bool ensureItemTip() {
    if (itemTip_ != nullptr) return true;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    itemTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (itemTip_ == nullptr) return false;
    TOOLINFOW tool = itemTool();
    tool.lpszText = tipText_.data();
    SendMessageW(itemTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Long previews wrap instead of running off the screen.
    SendMessageW(itemTip_, TTM_SETMAXTIPWIDTH, 0, 480);
    return true;
  }

  NOTIFYICONDATAW iconData() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = 1;
    return data;
  }

  void update(UINT flags) {
    if (window_ == nullptr) return;
    NOTIFYICONDATAW data = iconData();
    data.uFlags = flags;
    data.hIcon = icon_;
    tooltip_.copy(data.szTip, std::size(data.szTip) - 1);
    if (icon_ == nullptr) data.uFlags &= ~UINT{NIF_ICON};
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  void showMenu() {
    std::vector<Entry> entries;
    {
      std::lock_guard lock(mu_);
      entries = entries_;
    }
    HMENU menu = CreatePopupMenu();
    menuTooltips_.assign(entries.size(), std::wstring());
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i]) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      auto state = entries[i]->state();
      if (!state.visible) continue;
      menuTooltips_[i] = win32::wide(state.tooltip);
      AppendMenuW(menu, MF_STRING | (state.enabled ? 0 : MF_GRAYED), kFirstCommand + i,
                  menuLabel(state.title).c_str());
    }
    POINT at;
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if our window is in the foreground.
    SetForegroundWindow(window_);
    UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y,
                                 0, window_, nullptr);
    DestroyMenu(menu);
    hideItemTip();
    if (chosen >= kFirstCommand && chosen - kFirstCommand < entries.size()) {
      if (auto& item = entries[chosen - kFirstCommand]) item->click();
    }
  }

  std::mutex mu_;
  std::vector<Entry> entries_;
  bool quit_ = false;
  std::function<void()> onExit_;
  // Used on the shell's thread only.
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  std::wstring tooltip_ = L"Brindlemoor";
  // The open menu's item tooltips by command offset, the tooltip window and its current text.
  std::vector<std::wstring> menuTooltips_;
  HWND itemTip_ = nullptr;
  std::wstring tipText_;
};

class Win32Tray final : public Tray {
 public:
  explicit Win32Tray(DesktopShell& shell) : shell_(shell) {}
  ~Win32Tray() override { Quit(); }

  void Run(std::function<void()> onReady, std::function<void()> onExit) override {
    state_->setOnExit(std::move(onExit));
    shell_.Post([state = state_, onReady = std::move(onReady)] {
      if (state->create() && onReady) onReady();
    });
  }

  base::Status SetIcon(std::span<const std::uint8_t> icoBytes) override {
    auto images = parseIcoPngs(icoBytes);
    if (!images) return base::fail(images.error());
    if (images->empty()) return base::fail("the icon file holds no image");
    // The image closest to the small-icon size the tray draws.
    const int wanted = GetSystemMetrics(SM_CXSMICON);
    const IcoImage* best = &images->front();
    for (const auto& image : *images) {
      if (std::abs(image.Size - wanted) < std::abs(best->Size - wanted)) best = &image;
    }
    auto* bytes = reinterpret_cast<PBYTE>(const_cast<char*>(best->Png.data()));
    HICON icon = CreateIconFromResourceEx(bytes, static_cast<DWORD>(best->Png.size()), TRUE,
                                          0x00030000, wanted, wanted, LR_DEFAULTCOLOR);
    if (icon == nullptr) {
      return base::fail(win32::win32Error("CreateIconFromResourceEx", GetLastError()));
    }
    shell_.Post([state = state_, icon] { state->setIcon(icon); });
    return {};
  }

  void SetTooltip(const std::string& tooltip) override {
    shell_.Post([state = state_, tooltip = win32::wide(tooltip)] { state->setTooltip(tooltip); });
  }

  std::shared_ptr<TrayItem> AddItem(const std::string& title, const std::string& tooltip) override {
    auto item = std::make_shared<Win32TrayItem>(title, tooltip);
    state_->add(item);
    return item;
  }

  void AddSeparator() override { state_->add(nullptr); }

  void Quit() override {
    auto onExit = state_->markQuit();
    if (!onExit) return;
    shell_.Post([state = state_, onExit = std::move(*onExit)] {
      state->destroy();
      if (onExit) onExit();
    });
  }

 private:
  DesktopShell& shell_;
  std::shared_ptr<TrayState> state_ = std::make_shared<TrayState>();
};

}  // namespace

std::unique_ptr<Tray> NewTray(DesktopShell& shell) { return std::make_unique<Win32Tray>(shell); }

}  // namespace brindlemoor::platform
