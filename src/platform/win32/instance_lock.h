#pragma once
// The names of the Windows single-instance objects (see instance_lock.cpp), for the tests that
// play the other processes around them.

#include <string>

namespace brindlemoor::platform::win32 {

// "\\.\pipe\Brindlemoor-<digest>": the pipe that carries a later launch to the running instance.
std::wstring instancePipeName(const std::string& id, const std::string& dataDir);

// How long the running instance gives a connected later launch to send its whole message
// before it goes on to the next one.
inline constexpr unsigned long kHandOverReadTimeoutMs = 2000;

}  // namespace brindlemoor::platform::win32
