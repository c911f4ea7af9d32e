#include "platform/process.h"

#include <windows.h>

namespace brindlemoor::platform {
namespace {

// Set, and left set, once the console asks the process to end (Ctrl+C, Ctrl+Break, its window
// closed, log-off or shutdown). The console's handler is process-wide, and so is this event.
HANDLE endRequested() {
  static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI onConsoleEvent(DWORD) {
  SetEvent(endRequested());
  return TRUE;
}

// Waits for the end request or for `stop`; true for the end request.
bool waitForEnd(std::stop_token stop) {
  HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::stop_callback wake(stop, [stopped] { SetEvent(stopped); });
  HANDLE handles[] = {endRequested(), stopped};
  DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  CloseHandle(stopped);
  return which == WAIT_OBJECT_0;
}

}  // namespace

void createSystemMutex() {
  // Marks the running instance for other processes; the handle stays open until exit.
  CreateMutexW(nullptr, FALSE, L"Global\\Brindlemoor-4696-857A-F24B7570F2B2");
}

void prepareProcess() {
  (void)endRequested();
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void waitForTerminationSignal() { WaitForSingleObject(endRequested(), INFINITE); }

void requestEnd() { SetEvent(endRequested()); }

std::jthread watchTerminationSignals(std::function<void()> onSignal) {
  return std::jthread([onSignal = std::move(onSignal)](std::stop_token stop) {
    if (waitForEnd(stop)) onSignal();
  });
}

std::jthread endOnTerminationSignal(std::function<void(std::string_view)> beforeEnd) {
  return std::jthread([beforeEnd = std::move(beforeEnd)](std::stop_token stop) {
    if (!waitForEnd(stop)) return;
    // The request stays set for the loop that takes over, should this watch be stopped now.
    if (stop.stop_requested()) return;
    if (beforeEnd) beforeEnd("SIGINT");
    // The status a console program ended by Ctrl+C has.
    ExitProcess(STATUS_CONTROL_C_EXIT);
  });
}

}  // namespace brindlemoor::platform
