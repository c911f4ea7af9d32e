#pragma once
// The program's command line, read the GNU way: long options only, "--port N" or "--port=N",
// "--" ends the options. Help and version are answered before anything starts; the instance
// commands act on a running instance through the single-instance hand-over.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace brindlemoor::launcher {

// What a launch asks of the running instance (or of this one, when it is the first).
enum class InstanceCommand {
  Show,    // a plain launch, or --show: show the window
  Toggle,  // --toggle: show or hide the window
  Quit,    // --quit: end the running instance
};

struct CommandLine {
  bool help = false;
  bool version = false;
  bool serveOnly = false;         // --serve
  bool startHidden = false;       // --hidden: the window waits until it is asked for
  std::optional<int> port;        // --port N: a fixed loopback port for the page
  InstanceCommand command = InstanceCommand::Show;
};

// Reads the arguments after the program's name. Fails with a message for the user ("unrecognized
// option '--x'", "option '--port' needs a port number from 1 to 65535", ...); the caller prints it
// with the usage and exits 2.
base::Result<CommandLine> parseCommandLine(const std::vector<std::string>& args);

// The usage text of --help, ending in a line break.
std::string usageText();

// "brindlemoor <version>", the answer to --version.
std::string versionLine(const std::string& version);

}  // namespace brindlemoor::launcher
