#include "platform/process.h"

#include <windows.h>

namespace brindlemoor::platform {

void createSystemMutex() {
  // Marks the running instance for other processes; the handle stays open until exit.
  CreateMutexW(nullptr, FALSE, L"Global\\Brindlemoor-4696-857A-F24B7570F2B2");
}

void prepareProcess() {}

std::jthread endOnTerminationSignal(std::function<void(std::string_view)>) {
  // A console's Ctrl+C already ends the process there by default.
  return {};
}

void waitForTerminationSignal() {
  // The window shell's run blocks on Windows; this is only reached without one.
  Sleep(INFINITE);
}

}  // namespace brindlemoor::platform
