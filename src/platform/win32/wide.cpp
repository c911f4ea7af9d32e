/*
 * Converts strings through the base UTF-8 helpers and turns a Windows error code into a one-line
 * error.
 */
#include "platform/win32/wide.h"

#include <fmt/format.h>
#include <windows.h>

#include "base/utf8.h"

namespace brindlemoor::platform::win32 {

std::wstring wide(std::string_view text) { return base::toWide(text); }

std::string narrow(std::wstring_view text) { return base::fromWide(text); }

base::Error win32Error(std::string_view call, unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the text, so it is released with LocalFree; inserts such as %1 stay as
  // written, since no arguments are passed.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason;
  if (length > 0 && text != nullptr) reason = narrow(std::wstring_view(text, length));
  if (text != nullptr) LocalFree(text);
  // System messages end in a full stop and line break: "Access is denied.\r\n" becomes
  // "OpenProcess: Access is denied (error 5)".
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "system error";
  return base::Error(fmt::format("{}: {} (error {})", call, reason, code));
}

}  // namespace brindlemoor::platform::win32
