/*
 * Turns the command line into RunOptions and hands over to Run(), whose result is the exit status.
 * Bad arguments end with 2, help and version with 0.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/command_line.h"
#include "launcher/launcher.h"
#include "launcher/version.h"

namespace launcher = brindlemoor::launcher;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto line = launcher::parseCommandLine(args);
  if (!line) {
    std::fprintf(stderr, "brindlemoor: %s\n%s", line.error().message().c_str(),
                 launcher::usageText().c_str());
    return 2;
  }
  // Answered before anything starts: no folder is made and no vault opened.
  if (line->help) {
    std::fputs(launcher::usageText().c_str(), stdout);
    return 0;
  }
  if (line->version) {
    std::fputs(launcher::versionLine(launcher::versionText()).c_str(), stdout);
    return 0;
  }
  launcher::RunOptions options;
  options.ServeOnly = line->serveOnly;
  // No --port becomes 0, which takes any free port.
  options.Port = line->port.value_or(0);
  options.StartHidden = line->startHidden;
  options.Command = line->command;
  // Moved only now that parsing is done; `args` is not read again.
  options.Args = std::move(args);
  return launcher::Run(launcher::versionText(), options);
}
