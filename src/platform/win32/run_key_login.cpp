// Start at login on Windows: the value "Brindlemoor" under the current user's Run key, which the
// shell reads at login. The value names this executable, quoted, with the option that keeps the
// window hidden; a value of that name counts as on whatever it holds (the system runs it).

#include <windows.h>

#include <string>

#include "platform/start_at_login.h"
#include "platform/win32/wide.h"

namespace brindlemoor::platform {
namespace {

using win32::wide;
using win32::win32Error;

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"Brindlemoor";

std::wstring ownExecutable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L"brindlemoor.exe";
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

class RunKeyLogin final : public StartAtLogin {
 public:
  base::Result<bool> Enabled() override {
    HKEY key = nullptr;
    LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key);
    if (opened == ERROR_FILE_NOT_FOUND) return false;
    if (opened != ERROR_SUCCESS) return base::fail(win32Error("RegOpenKeyExW", opened));
    LONG queried = RegQueryValueExW(key, kValueName, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (queried == ERROR_FILE_NOT_FOUND) return false;
    if (queried != ERROR_SUCCESS) return base::fail(win32Error("RegQueryValueExW", queried));
    return true;
  }

  base::Status SetEnabled(bool enabled) override {
    HKEY key = nullptr;
    LONG opened = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, &key, nullptr);
    if (opened != ERROR_SUCCESS) return base::fail(win32Error("RegCreateKeyExW", opened));
    LONG done;
    const char* call;
    if (enabled) {
      const std::wstring command =
          L"\"" + ownExecutable() + L"\" " + wide(kStartHiddenOption);
      call = "RegSetValueExW";
      done = RegSetValueExW(key, kValueName, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    } else {
      call = "RegDeleteValueW";
      done = RegDeleteValueW(key, kValueName);
      if (done == ERROR_FILE_NOT_FOUND) done = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (done != ERROR_SUCCESS) return base::fail(win32Error(call, done));
    return {};
  }
};

}  // namespace

std::unique_ptr<StartAtLogin> NewStartAtLogin() { return std::make_unique<RunKeyLogin>(); }

}  // namespace brindlemoor::platform
