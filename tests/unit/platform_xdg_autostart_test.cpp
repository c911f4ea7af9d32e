// Start at login on Linux: the autostart file written, read back and removed, the Exec line's
// quoting, and files that others switched off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/fileio.h"
#include "support/file_mode.h"
#include "platform/linux/xdg_autostart.h"
#include "support/temp_dir.h"

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using platform::desktopExecArgument;
using platform::XdgAutostart;

// Quotes appear only where a character calls for them: a space, a dollar sign, a double quote, a
// backquote or a backslash, and the last four are also escaped with a backslash. A percent sign
// starts a field code in an Exec line, so it is doubled, which by itself brings no quotes. An
// empty argument needs its pair of quotes, or it would vanish from the line.
TEST(XdgAutostart, QuotesAnExecArgumentOnlyWhereItMust) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/brindlemoor", "/usr/bin/brindlemoor"},
      {"/opt/My Apps/brindlemoor", "\"/opt/My Apps/brindlemoor\""},
      {"/home/a$b/x", "\"/home/a\\$b/x\""},
      {"/home/q\"uote/b`t\\c", "\"/home/q\\\"uote/b\\`t\\\\c\""},
      {"/home/100%/brindlemoor", "/home/100%%/brindlemoor"},
      {"", "\"\""},
  };
  for (const auto& [argument, exec] : cases) EXPECT_EQ(desktopExecArgument(argument), exec);
}

TEST(XdgAutostart, WritesReadsBackAndRemovesTheFile) {
  TempDir dir;
  // Neither folder exists yet, so SetEnabled has to make both levels, and Enabled has to answer
  // false without them.
  const fs::path autostart = dir.path() / "config" / "autostart";
  XdgAutostart entry(autostart, "/opt/My Apps/brindlemoor");
  EXPECT_EQ(entry.Enabled(), false);

  ASSERT_TRUE(entry.SetEnabled(true));
  EXPECT_EQ(entry.Enabled(), true);
  EXPECT_EQ(fileMode(autostart), 0700u);
  EXPECT_EQ(fileMode(entry.file()), 0644u);
  auto text = base::readFile(entry.file());
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("[Desktop Entry]\nType=Application\nName=Brindlemoor\n")) << *text;
  EXPECT_NE(text->find("\nExec=\"/opt/My Apps/brindlemoor\" --hidden\n"), std::string::npos) << *text;

  ASSERT_TRUE(entry.SetEnabled(true));  // again: the same file
  ASSERT_TRUE(entry.SetEnabled(false));
  EXPECT_FALSE(fs::exists(entry.file()));
  EXPECT_EQ(entry.Enabled(), false);
  EXPECT_TRUE(entry.SetEnabled(false));  // nothing to remove is no error
}

TEST(XdgAutostart, AFileSwitchedOffElsewhereCountsAsOff) {
  TempDir dir;
  // The temporary folder itself stands in for the autostart folder, so the cases can write the
  // entry's file without calling SetEnabled first.
  XdgAutostart entry(dir.path(), "/usr/bin/brindlemoor");
  // Either switch turns the entry off, with or without spaces around the equals sign, but only
  // inside the [Desktop Entry] group: Hidden=true under a later group changes nothing.
  const std::pair<std::string, bool> cases[] = {
      {"[Desktop Entry]\nExec=brindlemoor\n", true},
      {"[Desktop Entry]\nExec=brindlemoor\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=brindlemoor\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nExec=brindlemoor\n[Desktop Action x]\nHidden=true\n", true},
  };
  for (const auto& [content, enabled] : cases) {
    std::ofstream(entry.file(), std::ios::trunc) << content;
    EXPECT_EQ(entry.Enabled(), enabled) << content;
  }
}

TEST(XdgAutostart, AFolderThatCannotBeMadeIsAnError) {
  TempDir dir;
  // A regular file in the place of the parent makes creating the folder fail whatever rights the
  // test runs with.
  std::ofstream(dir.path() / "config") << "a file where the folder should be";
  XdgAutostart entry(dir.path() / "config" / "autostart", "/usr/bin/brindlemoor");
  auto set = entry.SetEnabled(true);
  ASSERT_FALSE(set);
  EXPECT_FALSE(set.error().message().empty());
}

}  // namespace
}  // namespace brindlemoor::testing
