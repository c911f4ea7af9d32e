// The command line: options, their values and combinations, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/command_line.h"

namespace brindlemoor::testing {
namespace {

using launcher::InstanceCommand;
using launcher::parseCommandLine;

TEST(CommandLine, ReadsEveryOption) {
  struct Case {
    std::vector<std::string> args;
    bool help, version, serve;
    // Empty when no --port was given, so an absent port can be told from any number.
    std::optional<int> port;
    InstanceCommand command;
  };
  // Show is also the command when none is named, so the empty list and --show read the same. The
  // port is taken as a separate argument or after '=', before or after --serve, up to 65535. The
  // same command given twice is accepted, and a closing -- with nothing after it changes nothing.
  const Case cases[] = {
      {{}, false, false, false, std::nullopt, InstanceCommand::Show},
      {{"--help"}, true, false, false, std::nullopt, InstanceCommand::Show},
      {{"--version"}, false, true, false, std::nullopt, InstanceCommand::Show},
      {{"--serve"}, false, false, true, std::nullopt, InstanceCommand::Show},
      {{"--serve", "--port", "8123"}, false, false, true, 8123, InstanceCommand::Show},
      {{"--port=65535", "--serve"}, false, false, true, 65535, InstanceCommand::Show},
      {{"--show"}, false, false, false, std::nullopt, InstanceCommand::Show},
      {{"--toggle"}, false, false, false, std::nullopt, InstanceCommand::Toggle},
      {{"--quit", "--quit"}, false, false, false, std::nullopt, InstanceCommand::Quit},
      {{"--toggle", "--"}, false, false, false, std::nullopt, InstanceCommand::Toggle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto line = parseCommandLine(c.args);
    // ASSERT ends the test here, since line holds no value to read below if parsing failed.
    ASSERT_TRUE(line) << line.error().message();
    EXPECT_EQ(line->help, c.help);
    EXPECT_EQ(line->version, c.version);
    EXPECT_EQ(line->serveOnly, c.serve);
    EXPECT_EQ(line->port, c.port);
    EXPECT_EQ(line->command, c.command);
  }
}

TEST(CommandLine, RefusesWhatItDoesNotKnowWithAMessage) {
  // A value on an option that takes none makes the whole argument unrecognized, as with
  // --help=yes. A plain argument is refused after -- just as before it. A port that is missing,
  // empty, out of range or followed by letters gives one and the same text; 0 and 65536 sit just
  // outside the range.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--frobnicate"}, "unrecognized option '--frobnicate'"},
      {{"-h"}, "unrecognized option '-h'"},
      {{"--help=yes"}, "unrecognized option '--help=yes'"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"--", "stray"}, "unexpected argument 'stray'"},
      {{"--port"}, "option '--port' needs a port number from 1 to 65535"},
      {{"--port", "0"}, "option '--port' needs a port number from 1 to 65535"},
      {{"--port=65536"}, "option '--port' needs a port number from 1 to 65535"},
      {{"--port", "80x"}, "option '--port' needs a port number from 1 to 65535"},
      {{"--port="}, "option '--port' needs a port number from 1 to 65535"},
      {{"--show", "--quit"}, "options '--show' and '--quit' cannot be used together"},
  };
  for (const auto& [args, message] : cases) {
    auto line = parseCommandLine(args);
    ASSERT_FALSE(line) << ::testing::PrintToString(args);
    EXPECT_EQ(line.error().message(), message);
  }
}

TEST(CommandLine, TheUsageNamesEveryOptionAndTheVersionLineIsTheProgramsName) {
  const std::string usage = launcher::usageText();
  for (const char* option :
       {"--serve", "--port N", "--show", "--toggle", "--quit", "--help", "--version"}) {
    // Looks for substrings, so the wording and order of the usage text may change as long as each
    // option stays in it.
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(usage.starts_with("Usage: brindlemoor [OPTION]...\n"));
  EXPECT_EQ(launcher::versionLine("1.3.3"), "brindlemoor 1.3.3\n");
}

}  // namespace
}  // namespace brindlemoor::testing
