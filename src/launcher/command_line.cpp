/*
 * Turns an argument list into a CommandLine in one pass from left to right, stopping with an error
 * at the first argument it cannot accept. Plain flags set a field, a port is checked by parsePort,
 * and the instance options are looked up in a table. The same parser reads the arguments a later
 * launch hands over, where a failed parse is treated as Show. Help and version texts are returned
 * as strings for the caller to print.
 */
#include "launcher/command_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace brindlemoor::launcher {
namespace {

struct InstanceOption {
  std::string_view name;
  InstanceCommand command;
};
// A new row is enough for the parser to accept an option, but a new command also needs its case in
// onHandOver in app.cpp.
constexpr InstanceOption kInstanceOptions[] = {
    {"--show", InstanceCommand::Show},
    {"--toggle", InstanceCommand::Toggle},
    {"--quit", InstanceCommand::Quit},
};

base::Result<int> parsePort(std::string_view text) {
  int port = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, port);
  // The whole text must be the number: "80x" stops before the end, "70000" parses but is out of
  // range, and a value too big for int sets ec.
  if (text.empty() || ec != std::errc() || stop != end || port < 1 || port > 65535)
    return base::fail("option '--port' needs a port number from 1 to 65535");
  return port;
}

}  // namespace

base::Result<CommandLine> parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::optional<std::string_view> instanceOption;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // There are no positional arguments, so "--" is accepted only as the last one.
    if (arg == "--") {
      if (i + 1 < args.size()) return base::fail(fmt::format("unexpected argument '{}'", args[i + 1]));
      break;
    }
    // Parsing goes on after this flag, so a bad argument behind "--help" still fails the whole
    // line.
    if (arg == "--help") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--serve") {
      line.serveOnly = true;
    } else if (arg == "--hidden") {
      line.startHidden = true;
    } else if (arg == "--port" || arg.starts_with("--port=")) {
      std::string_view value;
      if (arg == "--port") {
        if (i + 1 >= args.size()) return base::fail("option '--port' needs a port number from 1 to 65535");
        // Takes the next argument whatever it looks like: "--port --serve" fails as a bad port.
        // When the option is repeated, the last valid port wins.
        value = args[++i];
      } else {
        value = arg.substr(std::string_view("--port=").size());
      }
      auto port = parsePort(value);
      if (!port) return base::fail(port.error());
      line.port = *port;
    } else if (auto found = std::find_if(std::begin(kInstanceOptions), std::end(kInstanceOptions),
                                         [&](const InstanceOption& o) { return o.name == arg; });
               found != std::end(kInstanceOptions)) {
      // Repeating one option is fine, but "--show --quit" is refused rather than letting the later
      // one win.
      if (instanceOption && *instanceOption != arg) {
        return base::fail(fmt::format("options '{}' and '{}' cannot be used together",
                                      *instanceOption, arg));
      }
      instanceOption = found->name;
      line.command = found->command;
    } else if (arg.starts_with("-")) {
      return base::fail(fmt::format("unrecognized option '{}'", arg));
    } else {
      return base::fail(fmt::format("unexpected argument '{}'", arg));
    }
  }
  return line;
}

std::string usageText() {
  return "Usage: brindlemoor [OPTION]...\n"
         "Keeps what you copy in a local, searchable vault, with a window, a tray menu of recent\n"
         "clips and the shortcut Ctrl+Shift+Alt+V.\n"
         "\n"
         "      --serve        serve the page for a browser on 127.0.0.1, without window, tray\n"
         "                     or shortcut, and print its address on standard output\n"
         "      --port N       serve the page on port N (it must be free); any free port without it\n"
         "      --hidden       start with the window hidden: tray and capture only (how the\n"
         "                     program starts at login)\n"
         "      --show         show the running instance's window (start one if none runs)\n"
         "      --toggle       show or hide the running instance's window (start one if none runs)\n"
         "      --quit         end the running instance\n"
         "      --help         print this help and exit\n"
         "      --version      print the version and exit\n"
         "\n"
         "The vault, settings, images and logs are kept in $LOCALAPPDATA/Brindlemoor when\n"
         "LOCALAPPDATA is set, otherwise in $XDG_DATA_HOME/Brindlemoor (~/.local/share/Brindlemoor).\n"
         "See brindlemoor(1).\n";
}

std::string versionLine(const std::string& version) { return "brindlemoor " + version + "\n"; }

}  // namespace brindlemoor::launcher
