#pragma once
// Program start-up: builds every long-lived object once, in a fixed order, runs the desktop shell
// (or, without a display, the page bridge alone) until the process is asked to end, then stops
// the background work and closes the vault.

#include <string>
#include <vector>

#include "launcher/command_line.h"

namespace brindlemoor::launcher {

struct RunOptions {
  // No window, tray or hotkey: the page is served for a browser, and its address printed.
  bool ServeOnly = false;
  // The page's loopback port; 0 takes any free one.
  int Port = 0;
  // The window is made but not shown until the user asks for it (a start at login).
  bool StartHidden = false;
  // What this launch asks: with an instance running it is handed over there; --quit with none
  // running ends at once, having made nothing.
  InstanceCommand Command = InstanceCommand::Show;
  // The command line as given, handed to a running instance by a later launch.
  std::vector<std::string> Args;
};

// Runs the program with the given version text. Returns the process exit status: 0 after a
// normal end, 1 after a fatal start-up error (whose message has been logged).
int Run(const std::string& version, const RunOptions& options = {});

}  // namespace brindlemoor::launcher
