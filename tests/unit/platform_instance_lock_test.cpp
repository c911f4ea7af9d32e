#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/single_instance.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace brindlemoor::platform {
namespace {

using testing::eventually;

// A fresh id per case keeps the cases (and parallel test runs) apart.
std::string uniqueId() {
  static int counter = 0;
  return "brindlemoor-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

TEST(InstanceLock, ALaterLaunchOnTheSameDataDirectoryHandsOverItsArguments) {
  testing::TempDir dir;
  const std::string id = uniqueId();
  auto first = ClaimInstance(id, dir.path().string(), {});
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->lock);
  std::mutex mu;
  std::vector<std::vector<std::string>> launches;
  first->lock->Listen([&](std::vector<std::string> args, std::string cwd) {
    EXPECT_FALSE(cwd.empty());
    std::lock_guard lock(mu);
    launches.push_back(std::move(args));
  });

  for (int i = 0; i < 2; ++i) {
    auto later = ClaimInstance(id, dir.path().string(), {"--serve", std::to_string(i)});
    ASSERT_TRUE(later) << later.error().message();
    EXPECT_FALSE(later->lock);  // handed over, and acknowledged before returning
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(launches, (std::vector<std::vector<std::string>>{{"--serve", "0"}, {"--serve", "1"}}));
}

TEST(InstanceLock, AnotherDataDirectoryIsAnotherInstance) {
  testing::TempDir a, b;
  const std::string id = uniqueId();
  auto first = ClaimInstance(id, a.path().string(), {});
  auto second = ClaimInstance(id, b.path().string(), {});
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->lock);
  EXPECT_TRUE(second->lock);
  first->lock->Listen([](std::vector<std::string>, std::string) {});
  // The same folder named another way is the same instance.
  auto third = ClaimInstance(id, (a.path() / "." / "").string(), {});
  ASSERT_TRUE(third);
  EXPECT_FALSE(third->lock);
}

TEST(InstanceLock, TheLockIsFreeAgainOnceItsHolderIsGone) {
  testing::TempDir dir;
  const std::string id = uniqueId();
  {
    auto first = ClaimInstance(id, dir.path().string(), {});
    ASSERT_TRUE(first && first->lock);
  }
  auto again = ClaimInstance(id, dir.path().string(), {});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->lock);
}

TEST(InstanceLock, ALookTellsWhetherAnotherProcessHoldsTheInstance) {
  testing::TempDir dir;
  const std::string id = uniqueId();
  EXPECT_FALSE(InstanceRunning(id, dir.path().string())) << "never held";
  EXPECT_FALSE(InstanceRunning(id, (dir.path() / "missing").string())) << "no data directory";
  {
    auto first = ClaimInstance(id, dir.path().string(), {});
    ASSERT_TRUE(first && first->lock);
    EXPECT_TRUE(InstanceRunning(id, dir.path().string()));
    EXPECT_FALSE(InstanceRunning(uniqueId(), dir.path().string())) << "another id";
    EXPECT_TRUE(InstanceRunning(id, dir.path().string())) << "a look changes nothing";
  }
  EXPECT_FALSE(InstanceRunning(id, dir.path().string())) << "the holder is gone";
  // A look does not keep the next holder from claiming.
  auto next = ClaimInstance(id, dir.path().string(), {});
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->lock);
}

// A holder that crashed ran no clean-up: what it left in the data directory must not keep the
// next launch from holding the lock and hearing the launches after it.
TEST(InstanceLock, AHolderThatCrashedLeavesNoLockBehind) {
  testing::TempDir dir;
  const std::string id = uniqueId();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto claim = ClaimInstance(id, dir.path().string(), {});
    ::_exit(claim && claim->lock ? 0 : 1);  // no destructors: as a crash ends it
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto next = ClaimInstance(id, dir.path().string(), {});
  ASSERT_TRUE(next) << next.error().message();
  ASSERT_TRUE(next->lock);
  std::atomic<int> heard{0};
  next->lock->Listen([&](std::vector<std::string>, std::string) { ++heard; });
  auto later = ClaimInstance(id, dir.path().string(), {"--toggle"});
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_FALSE(later->lock);
  EXPECT_EQ(heard.load(), 1);
}

// The socket is reached through the data directory, whose path may be longer than a socket
// address holds.
TEST(InstanceLock, ADeepDataDirectoryWorksLikeAnyOther) {
  testing::TempDir dir;
  auto deep = dir.path();
  for (int i = 0; i < 8; ++i) deep /= std::string(30, char('a' + i));
  std::filesystem::create_directories(deep);
  ASSERT_GT(deep.string().size(), 200u);
  const std::string id = uniqueId();
  auto first = ClaimInstance(id, deep.string(), {});
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->lock);
  first->lock->Listen([](std::vector<std::string>, std::string) {});
  auto later = ClaimInstance(id, deep.string(), {});
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_FALSE(later->lock);
}

TEST(InstanceLock, AMissingDataDirectoryIsAnError) {
  testing::TempDir dir;
  auto claim = ClaimInstance(uniqueId(), (dir.path() / "missing").string(), {});
  ASSERT_FALSE(claim);
  EXPECT_TRUE(claim.error().message().starts_with("instance lock: open "))
      << claim.error().message();
}

}  // namespace
}  // namespace brindlemoor::platform
