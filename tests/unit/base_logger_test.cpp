/*
 * Checks the process-wide logger by looking at what really lands in its outputs. Tests that
 * redirect a standard stream or attach a file do so in a forked child, which keeps the test
 * runner's own descriptors and logger untouched. The parent waits for the child, checks how it
 * ended, and only then reads the files it left in a temporary folder.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "base/fileio.h"
#include "base/logger.h"
#include "platform/process.h"
#include "support/local_time.h"
#include "support/temp_dir.h"

namespace brindlemoor::base {
namespace {

using testing::TempDir;

// Runs `body` in a child process with the given standard output and returns its exit status.
int inChild(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit once the body returns, so it never goes on to run the
    // remaining tests or the runner's exit handlers.
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // This is the raw wait status, so callers decode it with WIFEXITED and WEXITSTATUS or compare it
  // with 0.
  return status;
}

TEST(Logger, LinePrefixIsTheLocalDateAndTime) {
  testing::expectLocalTimeText(localLogPrefix, "%Y/%m/%d %H:%M:%S ");
}

enum class Stdout { Closed, BrokenPipe, File };

class LoggerFile : public ::testing::TestWithParam<Stdout> {};

TEST_P(LoggerFile, GetsEveryLineWhateverStandardOutputDoes) {
  TempDir tmp;
  const auto logPath = tmp / "app.log";
  const auto outPath = tmp / "stdout.txt";
  int status = inChild([&] {
    platform::prepareProcess();
    switch (GetParam()) {
      case Stdout::Closed:
        ::close(STDOUT_FILENO);
        break;
      // With the read end closed, a write raises SIGPIPE, whose default action would end the child
      // and fail the WIFEXITED check.
      case Stdout::BrokenPipe: {
        int fds[2];
        if (::pipe(fds) != 0) ::_exit(2);
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        break;
      }
      case Stdout::File:
        ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT, 0644), STDOUT_FILENO);
        break;
    }
    Logger::instance().attachFile(::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644));
    log("first line");
    logf("second line {}", 2);
    Logger::instance().logToFile("third line, for the file only");
  });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string file = *readFile(logPath);
  const std::string twoLines = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d first line\n)"
                               R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d second line 2\n)";
  // regex_match must cover the whole file, so a missing, extra or reordered line fails.
  EXPECT_TRUE(std::regex_match(
      file,
      std::regex(twoLines + R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d third line, for the file only\n)")))
      << file;
  if (GetParam() == Stdout::File) {
    EXPECT_TRUE(std::regex_match(*readFile(outPath), std::regex(twoLines)));
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, LoggerFile,
                         ::testing::Values(Stdout::Closed, Stdout::BrokenPipe, Stdout::File));

TEST(Logger, WritesToStandardErrorUntilAFileIsAttached) {
  TempDir tmp;
  const auto errPath = tmp / "stderr.txt";
  const auto outPath = tmp / "stdout.txt";
  int status = inChild([&] {
    ::dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT, 0644), STDERR_FILENO);
    ::dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT, 0644), STDOUT_FILENO);
    log("before the file");
  });
  ASSERT_EQ(status, 0);
  EXPECT_THAT(*readFile(errPath), ::testing::EndsWith(" before the file\n"));
  EXPECT_EQ(*readFile(outPath), "");
}

}  // namespace
}  // namespace brindlemoor::base
