/*
 * Drives the desktop shell from one message loop, which Run turns on the calling thread until a
 * close message ends it. Other threads hand work over by queueing a task under the mutex and
 * posting a message to a hidden window, whose procedure drains the queue on the loop's thread.
 * File dialogs and page window actions travel this way. The page lives in a browser process, so
 * its window is looked up by title for each action and opened again where the action allows it.
 */
#include "platform/win32/win32_desktop.h"

// clang-format off
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
// clang-format on

#include <fmt/format.h>

#include <filesystem>
#include <future>

#include "platform/win32/wide.h"

namespace brindlemoor::platform {

namespace win32 {

constexpr wchar_t kShellClass[] = L"BrindlemoorShell";
constexpr UINT kTaskMessage = WM_APP + 10;

// The window procedure has to be a plain static function, so it sits in this friend struct, from
// which it can reach the private runTasks. The pointer is null until Run stores it, and messages
// sent during window creation get the default handling.
struct ShellAccess {
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* shell = reinterpret_cast<Win32DesktopShell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The message is only a wake-up: one may drain several tasks, and a later one then finds the
    // queue empty. As it is addressed to a window, a dialog's own modal loop dispatches it too, so
    // tasks can run while a dialog is open.
    if (message == kTaskMessage && shell != nullptr) {
      shell->runTasks();
      return 0;
    }
    // Ends the loop but leaves the window alive, since the default handling would destroy it; the
    // destructor does that.
    if (message == WM_CLOSE) {
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
};

namespace {

// Edge's own path, from the App Paths key that its installer writes.
std::wstring edgePath() {
  wchar_t path[MAX_PATH] = {};
  DWORD size = sizeof path;
  if (RegGetValueW(HKEY_LOCAL_MACHINE,
                   L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", nullptr,
                   RRF_RT_REG_SZ, nullptr, path, &size) == ERROR_SUCCESS) {
    return path;
  }
  return {};
}

// The filter list the common dialogs take: pairs of NUL-terminated strings, then a NUL.
std::wstring filterList(const std::vector<FileFilter>& filters) {
  std::wstring list;
  for (const auto& filter : filters) {
    list += wide(filter.DisplayName);
    list.push_back(L'\0');
    list += wide(filter.Pattern);
    list.push_back(L'\0');
  }
  // One filter "Text" with "*.txt" becomes Text, NUL, *.txt, NUL, NUL; the last NUL ends the list.
  list.push_back(L'\0');
  return list;
}

// Runs a common dialog; an empty path when the user cancelled.
base::Result<std::string> runDialog(bool save, const std::string& title,
                                    const std::string& defaultName,
                                    const std::vector<FileFilter>& filters) {
  std::wstring filter = filterList(filters);
  std::wstring wideTitle = wide(title);
  std::vector<wchar_t> file(32768, L'\0');
  std::wstring name = wide(defaultName);
  // The buffer carries the suggested name in and the chosen path out. At most 32767 characters are
  // copied, so the final NUL stays.
  name.copy(file.data(), std::min(name.size(), file.size() - 1));
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFilter = filters.empty() ? nullptr : filter.c_str();
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = wideTitle.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR |
                 (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
  BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (!chosen) {
    // The dialog calls return false both for a cancel and for a failure; only an extended error of
    // zero means the user cancelled.
    DWORD code = CommDlgExtendedError();
    if (code == 0) return std::string();
    return base::fail(fmt::format("file dialog failed (error {})", code));
  }
  return narrow(file.data());
}

}  // namespace

// DestroyWindow works only on the thread that created the window, so the shell has to be destroyed
// on the thread that called Run. The starter thread is joined afterwards, as the last declared
// member, before the queue and mutex go.
Win32DesktopShell::~Win32DesktopShell() {
  if (hidden_ != nullptr) DestroyWindow(static_cast<HWND>(hidden_));
}

base::Status Win32DesktopShell::Run(const WindowSettings* window, std::function<void()> onStarted) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = ShellAccess::windowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kShellClass;
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return base::fail(win32Error("RegisterClassExW", GetLastError()));
  }
  // Never shown: it carries the loop's tasks and owns the dialogs.
  HWND hidden = CreateWindowExW(0, kShellClass, L"Brindlemoor shell", WS_OVERLAPPED, 0, 0, 0, 0,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hidden == nullptr) return base::fail(win32Error("CreateWindowExW", GetLastError()));
  SetWindowLongPtrW(hidden, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  {
    // Once this is published, Post and Quit send their own messages. Whatever came earlier is in
    // the queue or the quit flag, which the two posts below pick up.
    std::lock_guard lock(mu_);
    hidden_ = hidden;
  }
  if (window != nullptr) {
    hasWindow_ = true;
    settings_ = *window;
    // Started hidden, the page window opens at the first Show.
    if (!settings_.StartHidden) openPageWindow();
  }
  // onStarted gets its own thread, so it may wait for a file dialog while this thread goes on to
  // serve the loop.
  if (onStarted) starter_ = std::jthread(std::move(onStarted));
  // Tasks posted before the window existed.
  PostMessageW(hidden, kTaskMessage, 0, 0);
  if (quitRequested_) PostMessageW(hidden, WM_CLOSE, 0, 0);

  MSG message;
  // GetMessageW gives 0 for the quit message and -1 for an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Tasks still queued when the loop ends run here, so a caller waiting for a dialog's answer gets
  // one.
  runTasks();
  return {};
}

void Win32DesktopShell::Quit() {
  // Set before hidden_ is read: either this call sees the window and posts, or Run sees the flag
  // after publishing the window.
  quitRequested_ = true;
  std::lock_guard lock(mu_);
  if (hidden_ != nullptr) PostMessageW(static_cast<HWND>(hidden_), WM_CLOSE, 0, 0);
}

void Win32DesktopShell::Post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(task));
  if (hidden_ != nullptr) PostMessageW(static_cast<HWND>(hidden_), kTaskMessage, 0, 0);
}

void Win32DesktopShell::runTasks() {
  for (;;) {
    std::function<void()> task;
    {
      // The lock is released before the task runs, so a task may call Post, or open a dialog whose
      // loop re-enters this method, without deadlock.
      std::lock_guard lock(mu_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

// Blocks until the loop's thread has run the dialog, so it must not be called on that thread. The
// promise is shared because std::function needs a copyable callable and a promise can only be
// moved.
base::Result<std::string> Win32DesktopShell::SaveFileDialog(const SaveDialogOptions& options) {
  auto answer = std::make_shared<std::promise<base::Result<std::string>>>();
  auto result = answer->get_future();
  Post([answer, options] {
    answer->set_value(runDialog(true, options.Title, options.DefaultFilename, options.Filters));
  });
  return result.get();
}

base::Result<std::string> Win32DesktopShell::OpenFileDialog(const OpenDialogOptions& options) {
  auto answer = std::make_shared<std::promise<base::Result<std::string>>>();
  auto result = answer->get_future();
  Post([answer, options] {
    answer->set_value(runDialog(false, options.Title, "", options.Filters));
  });
  return result.get();
}

void* Win32DesktopShell::pageWindow() const {
  if (!hasWindow_) return nullptr;
  // The whole title has to match, so the page must keep the title given in the settings. Hidden
  // windows are found too, which lets Show undo Hide.
  return FindWindowW(nullptr, wide(settings_.Title).c_str());
}

void Win32DesktopShell::openPageWindow() {
  // The browser is started with the address on its command line, which the user's other
  // processes can read, and the default browser keeps it in its history: it carries a code that
  // works once, never the token.
  if (!settings_.OpeningUrl) return;
  auto opening = settings_.OpeningUrl();
  if (!opening) return;
  std::wstring url = wide(*opening);
  std::wstring edge = edgePath();
  if (!edge.empty()) {
    // A profile of the program's own keeps the app window apart from the user's browsing.
    wchar_t local[MAX_PATH] = {};
    std::wstring profile;
    if (GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH) > 0) {
      profile = (std::filesystem::path(local) / L"Brindlemoor" / L"browser").wstring();
    }
    std::wstring arguments = L"--app=" + url + L" --window-size=" +
                             std::to_wstring(settings_.Width) + L"," +
                             std::to_wstring(settings_.Height) + L" --no-first-run";
    // The quotes enclose the whole argument because the profile path may contain spaces.
    if (!profile.empty()) arguments += L" \"--user-data-dir=" + profile + L"\"";
    // ShellExecuteW reports success with a value above 32; otherwise the default browser is tried
    // below.
    if (reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", edge.c_str(), arguments.c_str(),
                                                nullptr, SW_SHOWNORMAL)) > 32) {
      return;
    }
  }
  ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// When the window is gone and gets reopened, the action is not run on the new one, which the
// browser opens in its own time.
void Win32DesktopShell::withPageWindow(std::function<void(void*)> action, bool reopen) {
  Post([this, action = std::move(action), reopen] {
    if (void* window = pageWindow()) {
      action(window);
    } else if (reopen && hasWindow_) {
      openPageWindow();
    }
  });
}

void Win32DesktopShell::Minimise() {
  withPageWindow([](void* w) { ShowWindow(static_cast<HWND>(w), SW_MINIMIZE); }, false);
}

void Win32DesktopShell::ToggleMaximise() {
  withPageWindow(
      [](void* w) {
        HWND window = static_cast<HWND>(w);
        ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
      },
      false);
}

void Win32DesktopShell::Hide() {
  withPageWindow([](void* w) { ShowWindow(static_cast<HWND>(w), SW_HIDE); }, false);
}

void Win32DesktopShell::Show() {
  withPageWindow(
      [](void* w) {
        ShowWindow(static_cast<HWND>(w), SW_SHOW);
        SetForegroundWindow(static_cast<HWND>(w));
      },
      true);
}

void Win32DesktopShell::Unminimise() {
  withPageWindow([](void* w) { ShowWindow(static_cast<HWND>(w), SW_RESTORE); }, false);
}

void Win32DesktopShell::RestoreAndRaise() {
  withPageWindow(
      [](void* w) {
        HWND window = static_cast<HWND>(w);
        // Shown if hidden, and back to its normal size and position if minimised or maximised.
        ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
      },
      true);
}

bool Win32DesktopShell::IsOwnWindow(unsigned long nativeId) const {
  void* window = pageWindow();
  // Handles are compared by their low 32 bits, the width of unsigned long on Windows:
  // 0xFFFFFFFF80010203 matches 0x80010203.
  return window != nullptr &&
         static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window)) == nativeId;
}

}  // namespace win32

base::Result<std::unique_ptr<DesktopShell>> NewDesktopShell(std::function<void()>) {
  // A Windows session always has its desktop; there is no connection that can be lost.
  return std::unique_ptr<DesktopShell>(new win32::Win32DesktopShell());
}

}  // namespace brindlemoor::platform
