/*
 * Exercises the file helpers on real files in a temporary folder: reading with a limit, writing in
 * place, and making or narrowing files and folders for their owner alone. Results are checked
 * through the file system itself, by content, mode and the names left in a folder. Calls that
 * could hang on a pipe run under a guard that reports the wait, and a full disk is imitated in a
 * child process. Umask changes are scoped, because the mask belongs to the whole process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fileio.h"
#include "support/fifo.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace brindlemoor::base {
namespace {

namespace fs = std::filesystem;
using testing::Fifo;
using testing::fileMode;
using testing::ScopedUmask;
using testing::TempDir;

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // A directory is iterated in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

// ---- readFile ---------------------------------------------------------------------------

TEST(ReadFile, RefusesWhatIsNotARegularFileAtOnce) {
  TempDir dir;
  Fifo fifo(dir / "pipe");
  ASSERT_TRUE(fifo.ok());
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_directory(dir / "folder");
  for (const fs::path& path : {fifo.path(), dir / "zero", dir / "folder"}) {
    // A small limit, so that a reader that let /dev/zero through still could not run away.
    auto read = fifo.callWithoutBlocking<Result<std::string>>(
        [&] { return readFile(path, std::uint64_t{1} << 20); });
    // An empty result means the call was still waiting on the pipe; the inner result is the
    // outcome of the read itself.
    ASSERT_TRUE(read.has_value()) << path << ": the read waited";
    ASSERT_FALSE(*read) << path;
    EXPECT_EQ(read->error().message(), "open " + path.string() + ": not a regular file");
  }
}

TEST(ReadFile, TheSizeLimitIsInclusiveAndTestedBeforeReading) {
  TempDir dir;
  // 1024 bytes pass a limit of 1024, and 1025 do not.
  ASSERT_TRUE(writeFileAtomic(dir / "exact", std::string(1024, 'a'), 0600));
  ASSERT_TRUE(writeFileAtomic(dir / "over", std::string(1025, 'a'), 0600));
  EXPECT_EQ(readFile(dir / "exact", 1024).value_or(""), std::string(1024, 'a'));
  auto over = readFile(dir / "over", 1024);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "read " + (dir / "over").string() + ": larger than 1 KiB");

  // A sparse file of 300 MB takes no room and, being over the limit, is never read.
  {
    int fd = ::open((dir / "huge").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 300'000'000), 0);
    ::close(fd);
  }
  auto huge = readFile(dir / "huge", std::uint64_t{1} << 20);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "read " + (dir / "huge").string() + ": larger than 1 MiB");
}

TEST(ByteSizeText, UsesTheLargestWholeUnit) {
  EXPECT_EQ(byteSizeText(std::uint64_t{2} << 30), "2 GiB");
  EXPECT_EQ(byteSizeText(std::uint64_t{1} << 20), "1 MiB");
  EXPECT_EQ(byteSizeText(3 * 1024), "3 KiB");
  EXPECT_EQ(byteSizeText(1000), "1000 bytes");
  // 1073742848 bytes is no whole number of MiB, so the text falls back to KiB: 1073742848 / 1024 =
  // 1048577.
  EXPECT_EQ(byteSizeText((std::uint64_t{1} << 30) + 1024), "1048577 KiB");
}

// ---- writeFileInPlace ---------------------------------------------------------------------

TEST(WriteFileInPlace, WritesThroughASymbolicLinkAndLeavesNoOtherFile) {
  TempDir dir;
  fs::create_directory(dir / "real");
  // Longer than the new content and with a wider mode, so that a missing truncation or an
  // unchanged mode would show.
  ASSERT_TRUE(writeFileAtomic(dir / "real" / "target", std::string(5000, 'o'), 0644));
  fs::create_symlink(dir / "real" / "target", dir / "link");
  fs::create_symlink(dir / "real" / "later", dir / "dangling");

  ASSERT_TRUE(writeFileInPlace(dir / "link", "new", 0600));
  ASSERT_TRUE(writeFileInPlace(dir / "dangling", "made", 0600));

  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(readFile(dir / "real" / "target").value_or(""), "new");  // the old tail is gone
  EXPECT_EQ(readFile(dir / "real" / "later").value_or(""), "made");
  EXPECT_EQ(fileMode(dir / "real" / "target"), 0600u);
  EXPECT_EQ(fileMode(dir / "real" / "later"), 0600u);
  // No temporary file is left beside the target, nor beside the links.
  EXPECT_EQ(namesIn(dir / "real"), (std::vector<std::string>{"later", "target"}));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"dangling", "link", "real"}));
}

TEST(WriteFileInPlace, GivesExactlyTheModeWhateverTheUmask) {
  TempDir dir;
  // The last mask is the hard one: creating with 0600 under 0277 leaves 0400, so the mode has to
  // be set again after the file is made.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    ScopedUmask umask(mask);
    const fs::path path = dir / ("file-" + std::to_string(mask));
    ASSERT_TRUE(writeFileInPlace(path, "x", 0600));
    EXPECT_EQ(fileMode(path), 0600u) << "umask " << mask;
  }
}

TEST(WriteFileInPlace, RefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  Fifo fifo(dir / "pipe");
  ASSERT_TRUE(fifo.ok());
  fs::create_directory(dir / "folder");
  for (const fs::path& path : {fifo.path(), dir / "folder"}) {
    auto written =
        fifo.callWithoutBlocking<Status>([&] { return writeFileInPlace(path, "x", 0600); });
    ASSERT_TRUE(written.has_value()) << path << ": the write waited";
    ASSERT_FALSE(*written) << path;
    EXPECT_EQ(written->error().message(), "open " + path.string() + ": not a regular file");
  }
  // A reader on the pipe does not make it a file to write to.
  const int reader = ::open(fifo.path().c_str(), O_RDONLY | O_NONBLOCK);
  // With a reader present, a non-blocking open for writing succeeds on a pipe, so the refusal has
  // to come from the file's type and not from a failed open.
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(writeFileInPlace(fifo.path(), "x", 0600));
  char byte = 0;
  // Zero or an error: no byte reached the pipe before the refusal.
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
}

// The file size limit of a child process stands in for a full disk.
int writeInChildWithFileSizeLimit(const fs::path& path, std::string_view data, rlim_t limit) {
  // The limit is set in a child because a lowered hard limit would stay with the test process. The
  // exit code is 0 for a write that succeeded, 1 for one that failed and 2 if the limit could not
  // be set.
  pid_t pid = ::fork();
  if (pid == 0) {
    // By default this signal ends the process; once it is ignored, a write past the limit returns
    // an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(2);
    ::_exit(writeFileInPlace(path, data, 0600) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which matches none of its own exit codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WriteFileInPlace, NoRoomForTheNewContentLeavesTheOldFileAsItWas) {
  TempDir dir;
  const std::string old(3000, 'o');
  ASSERT_TRUE(writeFileAtomic(dir / "existing", old, 0600));
  // The old 3000 bytes fit under the limit of 4096 and the new 10000 do not. Writing straight over
  // the file would replace all the old content before the limit was met.
  EXPECT_EQ(writeInChildWithFileSizeLimit(dir / "existing", std::string(10000, 'n'), 4096), 1);
  EXPECT_EQ(readFile(dir / "existing").value_or(""), old);

  // Without an earlier file the failed write must leave none behind.
  EXPECT_EQ(writeInChildWithFileSizeLimit(dir / "fresh", std::string(10000, 'n'), 4096), 1);
  EXPECT_FALSE(fs::exists(dir / "fresh"));
}

// ---- owner-only permission ------------------------------------------------------------------

TEST(RestrictToOwner, TakesGroupAndOtherBitsAndKeepsTheOwners) {
  TempDir dir;
  struct Case {
    const char* name;
    bool folder;
    fs::perms before;
    unsigned after;
  };
  using P = fs::perms;
  // The expected mode is the old one with the group and other bits taken off: 0444 becomes 0400
  // and does not gain the owner's write bit.
  const Case cases[] = {
      {"open-folder", true,
       P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec, 0700},
      {"open-file", false, P::owner_read | P::owner_write | P::group_read | P::others_read, 0600},
      {"read-only-file", false, P::owner_read | P::group_read | P::others_read, 0400},
      {"private-file", false, P::owner_read | P::owner_write, 0600},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / c.name;
    if (c.folder) {
      fs::create_directory(path);
    } else {
      ASSERT_TRUE(writeFileAtomic(path, "content", 0600));
    }
    fs::permissions(path, c.before);
    ASSERT_TRUE(restrictToOwner(path)) << c.name;
    EXPECT_EQ(fileMode(path), c.after) << c.name;
  }
  EXPECT_EQ(readFile(dir / "open-file").value_or(""), "content");
  // A path that does not exist counts as success.
  EXPECT_TRUE(restrictToOwner(dir / "missing"));
}

TEST(CreateOwnerOnlyFile, MakesAnEmpty0600FileOrLeavesAnExistingOne) {
  TempDir dir;
  {
    // A zero mask takes nothing off, so 0600 is what the function itself asks for.
    ScopedUmask umask(0);
    ASSERT_TRUE(createOwnerOnlyFile(dir / "new"));
  }
  EXPECT_EQ(fileMode(dir / "new"), 0600u);
  EXPECT_EQ(fs::file_size(dir / "new"), 0u);

  ASSERT_TRUE(writeFileAtomic(dir / "old", "kept", 0640));
  ASSERT_TRUE(createOwnerOnlyFile(dir / "old"));
  EXPECT_EQ(readFile(dir / "old").value_or(""), "kept");
  // An existing file keeps its wider mode as well as its content.
  EXPECT_EQ(fileMode(dir / "old"), 0640u);

  EXPECT_FALSE(createOwnerOnlyFile(dir / "no-such-folder" / "x"));
}

// The folder is the caller's own: exactly the mode asked for, and nothing that was there first,
// however it got there, passes for it.
TEST(MakeNewDir, MakesExactlyTheModeAndRefusesWhatIsThere) {
  TempDir dir;
  // Under 0277 a plain mkdir with 0700 would give 0500, so the mode has to be set after the folder
  // is made.
  for (mode_t mask : {mode_t{0}, mode_t{0277}}) {
    ScopedUmask umask(mask);
    const fs::path made = dir / ("made-" + std::to_string(mask));
    ASSERT_TRUE(makeNewDir(made, 0700));
    EXPECT_EQ(fileMode(made), 0700u) << "umask " << mask;
  }

  fs::create_directory(dir / "folder");
  ASSERT_TRUE(writeFileAtomic(dir / "file", "x", 0600));
  fs::create_directory_symlink(dir / "folder", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // A link is refused for itself, whether it leads to a folder or to nothing.
  for (const char* name : {"folder", "file", "link", "dangling"}) {
    auto refused = makeNewDir(dir / name, 0700);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().message(), "mkdir " + (dir / name).string() + ": file exists");
  }
  // The dangling link was not followed to make a folder at its target.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_FALSE(makeNewDir(dir / "no-such-folder" / "x", 0700));
}

}  // namespace
}  // namespace brindlemoor::base
