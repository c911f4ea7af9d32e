/*
 * Checks that the log goes to a file named for the local day, that a run adds to what was written
 * earlier that day, and that a missing folder is reported as an error. The logger is one shared
 * instance, so each successful attach is followed by a detach.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>

#include "base/fileio.h"
#include "base/logger.h"
#include "launcher/logfile.h"
#include "support/file_mode.h"
#include "support/local_time.h"
#include "support/temp_dir.h"

namespace brindlemoor::launcher {
namespace {

TEST(LogFile, IsNamedAfterTheLocalDate) {
  testing::expectLocalTimeText([] { return logFilePath("/logs").filename().string(); },
                               "Brindlemoor-%Y-%m-%d.log");
  EXPECT_EQ(logFilePath("/logs").parent_path(), "/logs");
}

TEST(LogFile, AppendsToTheDaysFileAndTakesTheLogLines) {
  testing::TempDir tmp;
  const auto path = logFilePath(tmp.path());
  { std::ofstream(path) << "earlier run\n"; }
  auto attached = attachLogFile(tmp.path());
  ASSERT_TRUE(attached) << attached.error().message();
  EXPECT_EQ(*attached, path);
  base::log("second run");
  // Detached before the file is read, so that later lines from the shared logger do not land in
  // it.
  base::Logger::instance().detachFile();
  const std::string content = *base::readFile(path);
  EXPECT_TRUE(content.starts_with("earlier run\n")) << content;
  EXPECT_TRUE(content.ends_with(" second run\n")) << content;

  // Needs a second, empty folder: a file's mode is set when it is created, and the file above
  // already existed.
  testing::TempDir fresh;
  ASSERT_TRUE(attachLogFile(fresh.path()));
  base::Logger::instance().detachFile();
  // Created 0644, less what the umask takes.
  EXPECT_EQ(testing::fileMode(logFilePath(fresh.path())), testing::underUmask(0644));
}

TEST(LogFile, AFolderThatCannotHoldItIsAnError) {
  testing::TempDir tmp;
  auto attached = attachLogFile(tmp / "missing");
  ASSERT_FALSE(attached);
  EXPECT_NE(attached.error().message().find("no such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace brindlemoor::launcher
