#include "platform/win32/win32_clipboard.h"

#include <fmt/format.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/utf8.h"
#include "clipboard/open_retry.h"

namespace brindlemoor::platform {

base::Result<std::unique_ptr<ClipboardBackend>> NewSystemClipboardBackend(const ClipboardLimits&) {
  return std::unique_ptr<ClipboardBackend>(new win32::Win32ClipboardBackend());
}

namespace win32 {
namespace {

constexpr wchar_t kClassName[] = L"BrindlemoorClipboardMonitor";
constexpr UINT kStopMessage = WM_APP + 1;
// The text reader looks at no more than this many UTF-16 units for the terminator.
constexpr std::size_t kMaxTextUnits = std::size_t{1} << 28;

// The change handler, set by the monitor thread before its loop starts and read by wndProc.
std::atomic<ClipboardBackend::ChangeCallback*> gUpdateCallback{nullptr};

// The thread's last Windows error as an error value.
base::Error lastError() {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0) {
    message = base::fromUtf16(std::u16string_view(reinterpret_cast<char16_t*>(text), length));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
      message.pop_back();
    }
  } else {
    message = fmt::format("Windows error {}", code);
  }
  if (text != nullptr) LocalFree(text);
  return base::Error(std::move(message));
}

base::Error withLastError(std::string_view context) { return base::wrap(context, lastError()); }

base::Status openClipboard() {
  return clipboard::openClipboardWithRetry(clipboard::kOpenAttempts, clipboard::kOpenRetryDelay,
                                           []() -> base::Status {
                                             if (OpenClipboard(nullptr)) return {};
                                             return base::fail(lastError());
                                           });
}

// Closes the clipboard when the transfer is over, whichever way it ends.
struct ClipboardCloser {
  ~ClipboardCloser() { CloseClipboard(); }
};

// Moveable global memory holding `bytes`; the caller owns it until the clipboard takes it.
base::Result<HGLOBAL> globalCopy(const void* bytes, std::size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return base::fail(withLastError("GlobalAlloc"));
  void* locked = GlobalLock(block);
  if (locked == nullptr) {
    base::Error err = withLastError("GlobalLock");
    GlobalFree(block);
    return base::fail(std::move(err));
  }
  std::memcpy(locked, bytes, size);
  GlobalUnlock(block);
  return block;
}

// Whether the content's source asked clipboard monitors and histories to leave it alone, as
// password managers do: the registered format "ExcludeClipboardContentFromMonitorProcessing" is
// present, or "CanIncludeInClipboardHistory" holds the DWORD 0. Called with the clipboard open.
bool sourceConcealsContent() {
  static const UINT exclude =
      RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  static const UINT canInclude = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
  if (exclude != 0 && IsClipboardFormatAvailable(exclude)) return true;
  if (canInclude == 0 || !IsClipboardFormatAvailable(canInclude)) return false;
  HANDLE handle = GetClipboardData(canInclude);
  if (handle == nullptr) return false;
  const void* locked = GlobalLock(handle);
  if (locked == nullptr) return false;
  bool excluded = false;
  if (GlobalSize(handle) >= sizeof(DWORD)) {
    DWORD allowed = 1;
    std::memcpy(&allowed, locked, sizeof allowed);
    excluded = allowed == 0;
  }
  GlobalUnlock(handle);
  return excluded;
}

LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLIPBOARDUPDATE) {
    if (auto* callback = gUpdateCallback.load()) (*callback)();
    return 0;
  }
  if (message == kStopMessage) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

Win32ClipboardBackend::~Win32ClipboardBackend() { StopChangeNotifications(); }

// The reads copy memory the clipboard already holds, so `bounds` has nothing to cut short.
base::Result<std::string> Win32ClipboardBackend::ReadText(const ReadBounds& /*bounds*/) {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::string();
  if (auto opened = openClipboard(); !opened) return base::fail(opened.error());
  ClipboardCloser closer;
  if (sourceConcealsContent()) return base::fail(ErrConcealed());
  HANDLE handle = GetClipboardData(CF_UNICODETEXT);
  if (handle == nullptr) return std::string();
  const auto* units = static_cast<const char16_t*>(GlobalLock(handle));
  if (units == nullptr) return base::fail(withLastError("GlobalLock"));
  // Never past the block, even when it holds no terminator.
  const std::size_t limit = std::min(GlobalSize(handle) / sizeof(char16_t), kMaxTextUnits);
  std::size_t length = 0;
  while (length < limit && units[length] != 0) ++length;
  std::string text = base::fromUtf16(std::u16string_view(units, length));
  GlobalUnlock(handle);
  return text;
}

base::Result<std::optional<ClipboardImage>> Win32ClipboardBackend::ReadImage(
    const ReadBounds& /*bounds*/) {
  if (!IsClipboardFormatAvailable(CF_DIB)) return std::optional<ClipboardImage>{};
  if (auto opened = openClipboard(); !opened) return base::fail(opened.error());
  ClipboardCloser closer;
  if (sourceConcealsContent()) return base::fail(ErrConcealed());
  HANDLE handle = GetClipboardData(CF_DIB);
  if (handle == nullptr) return std::optional<ClipboardImage>{};
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(handle));
  if (bytes == nullptr) return base::fail(withLastError("GlobalLock"));
  const std::size_t size = GlobalSize(handle);
  if (size < 40) {
    GlobalUnlock(handle);
    return std::optional<ClipboardImage>{};
  }
  // Copy out and let go of the clipboard before any conversion.
  ClipboardImage image{ImageFormat::Dib, base::Bytes(bytes, bytes + size)};
  GlobalUnlock(handle);
  return std::optional<ClipboardImage>(std::move(image));
}

base::Status Win32ClipboardBackend::WriteText(std::string_view text) {
  std::u16string units = base::toUtf16(text);
  units.push_back(u'\0');
  // The memory is ready before the clipboard is opened, so it is held only to empty and set.
  auto block = globalCopy(units.data(), units.size() * sizeof(char16_t));
  if (!block) return base::fail(block.error());
  if (auto opened = openClipboard(); !opened) {
    GlobalFree(*block);
    return base::fail(opened.error());
  }
  ClipboardCloser closer;
  EmptyClipboard();
  if (SetClipboardData(CF_UNICODETEXT, *block) == nullptr) {
    base::Error err = withLastError("SetClipboardData");
    GlobalFree(*block);
    return base::fail(std::move(err));
  }
  return {};
}

base::Status Win32ClipboardBackend::WriteImage(const ClipboardImage& image) {
  if (image.format != ImageFormat::Dib) return base::fail("the Windows clipboard takes DIBs");
  if (auto opened = openClipboard(); !opened) return base::fail(opened.error());
  ClipboardCloser closer;
  EmptyClipboard();
  auto block = globalCopy(image.data.data(), image.data.size());
  if (!block) return base::fail(block.error());
  if (SetClipboardData(CF_DIB, *block) == nullptr) {
    base::Error err = withLastError("SetClipboardData");
    GlobalFree(*block);
    return base::fail(std::move(err));
  }
  return {};
}

base::Status Win32ClipboardBackend::StartChangeNotifications(ChangeCallback onChange) {
  std::promise<base::Status> started;
  auto result = started.get_future();
  monitor_ = std::thread(&Win32ClipboardBackend::monitorLoop, this, std::move(onChange),
                         std::move(started));
  monitorId_ = monitor_.get_id();
  base::Status status = result.get();
  if (!status) monitor_.join();
  return status;
}

void Win32ClipboardBackend::monitorLoop(ChangeCallback onChange,
                                        std::promise<base::Status> started) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = wndProc;
  windowClass.lpszClassName = kClassName;
  // The class is never unregistered: a second monitor in the process fails here.
  if (RegisterClassExW(&windowClass) == 0) {
    started.set_value(base::fail(withLastError("failed to register window class")));
    return;
  }
  HWND window = CreateWindowExW(0, kClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
  if (window == nullptr) {
    started.set_value(base::fail(withLastError("failed to create message window")));
    return;
  }
  if (!AddClipboardFormatListener(window)) {
    started.set_value(base::fail(withLastError("failed to add listener")));
    DestroyWindow(window);
    return;
  }
  static ChangeCallback callback;  // process-wide, like the window class
  callback = std::move(onChange);
  gUpdateCallback.store(&callback);
  window_ = window;
  started.set_value({});

  // The stop request is posted to the window, so the quit is raised on this thread.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  RemoveClipboardFormatListener(window);
  DestroyWindow(window);
}

void Win32ClipboardBackend::RequestStopChangeNotifications() {
  // The quit must be raised on the monitor thread, so the request goes through its window.
  if (void* window = window_.load()) PostMessageW(static_cast<HWND>(window), kStopMessage, 0, 0);
}

void Win32ClipboardBackend::StopChangeNotifications() {
  if (!monitor_.joinable()) return;
  RequestStopChangeNotifications();
  if (std::this_thread::get_id() == monitorId_) return;
  monitor_.join();
  window_ = nullptr;
}

}  // namespace win32
}  // namespace brindlemoor::platform
