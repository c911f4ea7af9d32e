#pragma once
// UTF-8 <-> UTF-16 for the Win32 "W" calls, and the text of a Windows error code.

#include <string>
#include <string_view>

#include "base/error.h"

namespace brindlemoor::platform::win32 {

std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

// "<call>: <system text> (error N)", with the system's own wording.
base::Error win32Error(std::string_view call, unsigned long code);

}  // namespace brindlemoor::platform::win32
