#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>

#include "base/fileio.h"
#include "base/logger.h"
#include "launcher/logfile.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brindlemoor::launcher {
namespace {

// "Brindlemoor-YYYY-MM-DD.log" for the UTC date `offsetHours` away from now.
std::string nameAtOffset(int offsetHours) {
  const std::time_t shifted = std::time(nullptr) + offsetHours * 3600;
  std::tm utc{};
  ::gmtime_r(&shifted, &utc);
  char name[64];
  std::strftime(name, sizeof name, "Brindlemoor-%Y-%m-%d.log", &utc);
  return name;
}

TEST(LogFile, IsNamedAfterTheLocalDate) {
  // Fixed offsets 25 hours apart: the two local dates always differ, so a UTC date would fail one.
  struct Zone {
    const char* tz;
    int offsetHours;
  };
  for (const Zone zone : {Zone{"<+14>-14", 14}, Zone{"<-11>11", -11}}) {
    testing::ScopedEnv tz("TZ", zone.tz);
    const std::string before = nameAtOffset(zone.offsetHours);
    const std::string got = logFilePath("/logs").filename().string();
    const std::string after = nameAtOffset(zone.offsetHours);
    EXPECT_TRUE(got == before || got == after) << zone.tz << ": " << got;
    EXPECT_EQ(logFilePath("/logs").parent_path(), "/logs");
  }
}

TEST(LogFile, AppendsToTheDaysFileAndTakesTheLogLines) {
  testing::TempDir tmp;
  const auto path = logFilePath(tmp.path());
  { std::ofstream(path) << "earlier run\n"; }
  auto attached = attachLogFile(tmp.path());
  ASSERT_TRUE(attached) << attached.error().message();
  EXPECT_EQ(*attached, path);
  base::log("second run");
  base::Logger::instance().detachFile();
  const std::string content = *base::readFile(path);
  EXPECT_TRUE(content.starts_with("earlier run\n")) << content;
  EXPECT_TRUE(content.ends_with(" second run\n")) << content;

  testing::TempDir fresh;
  ASSERT_TRUE(attachLogFile(fresh.path()));
  base::Logger::instance().detachFile();
  struct stat st {};
  ASSERT_EQ(::stat(logFilePath(fresh.path()).c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);  // created 0644, less what the umask takes
}

TEST(LogFile, AFolderThatCannotHoldItIsAnError) {
  testing::TempDir tmp;
  auto attached = attachLogFile(tmp / "missing");
  ASSERT_FALSE(attached);
  EXPECT_NE(attached.error().message().find("no such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace brindlemoor::launcher
