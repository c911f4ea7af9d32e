#pragma once
// Process-level platform calls used by start-up.

#include <functional>
#include <string_view>
#include <thread>

namespace brindlemoor::platform {

// Marks the running instance system-wide. The result is not tested; on Linux the single-instance
// lock comes with the window shell, so this does nothing there.
void createSystemMutex();

// Prepares the process before any thread starts: missing standard streams are parked on a null
// device, a write to a closed pipe must not end the process, the termination signals are caught
// for waitForTerminationSignal and watchTerminationSignals, and (on Linux) the toolkit is kept
// from having a session bus started when there is none.
void prepareProcess();

// Blocks until the process is asked to end (SIGINT or SIGTERM on Linux).
void waitForTerminationSignal();

// Asks this process to end as a termination signal would: the wait above returns, or the watch
// below calls its callback. Callable from any thread.
void requestEnd();

// Calls `onSignal` on a thread of its own when the process is asked to end; the watch ends when
// the returned thread is stopped (or destroyed), at once.
std::jthread watchTerminationSignals(std::function<void()> onSignal);

// For start-up, before there is a loop to stop: while the returned thread runs, a request to end
// calls `beforeEnd` with the signal's name ("SIGTERM") and then ends the process at once, the way
// the signal itself would have ended it (a parent sees it ended by that signal). The watch ends
// when the returned thread is stopped (or destroyed), at once; a request that comes later waits
// for the next watch.
std::jthread endOnTerminationSignal(std::function<void(std::string_view signalName)> beforeEnd);

}  // namespace brindlemoor::platform
