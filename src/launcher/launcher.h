#pragma once
// Program start-up: builds every long-lived object once, in a fixed order, runs until the
// process is asked to end, then stops the background work and closes the vault.

#include <string>

namespace brindlemoor::launcher {

// Runs the program with the given version text. Returns the process exit status: 0 after a
// normal end, 1 after a fatal start-up error (whose message has been logged).
int Run(const std::string& version);

}  // namespace brindlemoor::launcher
