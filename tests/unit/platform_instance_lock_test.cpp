#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brindlemoor::platform
