#pragma once
// Process-level platform calls used by start-up.

namespace brindlemoor::platform {

// Marks the running instance system-wide. The result is not tested; on Linux the single-instance
// lock comes with the window shell, so this does nothing there.
void createSystemMutex();

// Prepares the process before any thread starts: missing standard streams are parked on a null
// device, a write to a closed pipe must not end the process, and the termination signals are
// kept for waitForTerminationSignal.
void prepareProcess();

// Blocks until the process is asked to end (SIGINT or SIGTERM on Linux).
void waitForTerminationSignal();

}  // namespace brindlemoor::platform
