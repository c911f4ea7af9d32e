#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/fileio.h"
#include "config/paths.h"
#include "config/settings.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brindlemoor::config {
namespace {

using testing::LogCapture;
using testing::ScopedEnv;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

unsigned modeOf(const std::filesystem::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(DataDir, FollowsLocalAppDataThenXdgDataHome) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path().string());
  {
    ScopedEnv local("LOCALAPPDATA", (tmp / "local").string());
    EXPECT_EQ(*DataDir(), tmp / "local" / "Brindlemoor");
  }
  ScopedEnv local("LOCALAPPDATA", std::nullopt);
  {
    ScopedEnv xdg("XDG_DATA_HOME", (tmp / "xdg").string());
    EXPECT_EQ(*DataDir(), tmp / "xdg" / "Brindlemoor");
  }
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(*DataDir(), tmp / ".local" / "share" / "Brindlemoor");
}

TEST(DataDir, MissingHomeIsAnError) {
  ScopedEnv home("HOME", "");
  ScopedEnv local("LOCALAPPDATA", "/tmp");
  auto dir = DataDir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message(), "%userprofile% is not defined");
}

TEST(EnsureDirs, CreateTheChainWithOwnerOnlyModes) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path().string());
  ScopedEnv local("LOCALAPPDATA", (tmp / "a" / "b").string());
  auto images = EnsureImagesDir();
  ASSERT_TRUE(images) << images.error().message();
  EXPECT_EQ(*images, tmp / "a" / "b" / "Brindlemoor" / "images");
  EXPECT_EQ(modeOf(*images), 0700u);
  EXPECT_EQ(modeOf(tmp / "a" / "b" / "Brindlemoor"), 0700u);
  auto logs = EnsureLogsDir();
  ASSERT_TRUE(logs);
  EXPECT_TRUE(std::filesystem::is_directory(*logs));
}

TEST(EnsureDirs, AFileInTheWayIsReturnedAsTheCreationError) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path().string());
  ScopedEnv local("LOCALAPPDATA", tmp.path().string());
  ASSERT_TRUE(EnsureDataDir());
  std::ofstream(tmp / "Brindlemoor" / "logs") << "not a folder";
  auto logs = EnsureLogsDir();
  ASSERT_FALSE(logs);
  EXPECT_THAT(logs.error().message(), HasSubstr("mkdir"));
  EXPECT_THAT(logs.error().message(), HasSubstr("not a directory"));
}

TEST(SettingsFile, IsWrittenInItsExactForm) {
  EXPECT_EQ(encodeSettings({true, 14, 2}),
            "{\n  \"autoCleanEnabled\": true,\n  \"autoCleanDays\": 14,\n  \"autoCleanUsage\": 2\n}");
  EXPECT_EQ(encodeSettings({false, -3, 0}),
            "{\n  \"autoCleanEnabled\": false,\n  \"autoCleanDays\": -3,\n  \"autoCleanUsage\": 0\n}");
}

struct LoadCase {
  const char* name;
  const char* file;
  Settings expected;
  bool ok;
};

class SettingsLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoad, AppliesTheReadingRules) {
  const LoadCase& c = GetParam();
  TempDir tmp;
  std::ofstream(tmp / "settings.json") << c.file;
  SettingsManager manager(tmp.path());
  auto loaded = manager.load();
  EXPECT_EQ(bool(loaded), c.ok) << (loaded ? "" : loaded.error().message());
  EXPECT_EQ(manager.Get(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"OnlyDays", R"({"autoCleanDays": 30})", {false, 30, 0}, true},
        LoadCase{"All", R"({"autoCleanEnabled": true, "autoCleanDays": 3, "autoCleanUsage": 5})",
                 {true, 3, 5}, true},
        LoadCase{"DaysAsText", R"({"autoCleanEnabled": true, "autoCleanDays": "30", "autoCleanUsage": 4})",
                 {true, 7, 4}, false},
        LoadCase{"NotJson", "autoclean please", {false, 7, 0}, false},
        LoadCase{"TrailingGarbage", R"({"autoCleanDays": 30} x)", {false, 7, 0}, false},
        LoadCase{"UpperCaseKey", R"({"AUTOCLEANDAYS": 9})", {false, 9, 0}, true},
        LoadCase{"ExactKeyBeatsFolded", R"({"autocleandays": 1, "autoCleanDays": 2})", {false, 2, 0}, true},
        LoadCase{"NullLeavesField", R"({"autoCleanDays": null, "autoCleanUsage": 1})", {false, 7, 1}, true},
        LoadCase{"UnknownKeysIgnored", R"({"theme": "dark", "autoCleanUsage": 2})", {false, 7, 2}, true},
        LoadCase{"Fraction", R"({"autoCleanDays": 1.5})", {false, 7, 0}, false},
        LoadCase{"OutOfRange", R"({"autoCleanDays": 2147483648, "autoCleanUsage": -2147483648})",
                 {false, 7, -2147483648}, false},
        LoadCase{"BoolAsNumber", R"({"autoCleanEnabled": 1, "autoCleanDays": 5})", {false, 5, 0}, false},
        LoadCase{"TopLevelArray", R"([1, 2])", {false, 7, 0}, false},
        LoadCase{"TopLevelNull", "null", {false, 7, 0}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsLoad, ReportsTheFirstMismatchOnly) {
  TempDir tmp;
  std::ofstream(tmp / "settings.json") << R"({"autoCleanDays": "x", "autoCleanUsage": true})";
  SettingsManager manager(tmp.path());
  auto loaded = manager.load();
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded.error().message(), HasSubstr("autoCleanDays"));
  EXPECT_THAT(loaded.error().message(), HasSubstr("string"));
}

TEST(NewSettingsManager, FirstStartWarnsUsesDefaultsAndWritesNothing) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path().string());
  ScopedEnv local("LOCALAPPDATA", tmp.path().string());
  LogCapture log;
  auto manager = NewSettingsManager();
  ASSERT_TRUE(manager);
  EXPECT_EQ((*manager)->Get(), (Settings{false, 7, 0}));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("warning: could not load settings.json (using defaults): open "));
  EXPECT_FALSE(std::filesystem::exists(tmp / "Brindlemoor" / "settings.json"));
}

TEST(UpdateRetention, WritesTheFileWithOwnerOnlyPermission) {
  TempDir tmp;
  SettingsManager manager(tmp.path());
  ASSERT_TRUE(manager.UpdateRetention(true, 14, 2));
  EXPECT_EQ(*base::readFile(tmp / "settings.json"),
            "{\n  \"autoCleanEnabled\": true,\n  \"autoCleanDays\": 14,\n  \"autoCleanUsage\": 2\n}");
  EXPECT_EQ(modeOf(tmp / "settings.json"), 0600u);
  SettingsManager reread(tmp.path());
  ASSERT_TRUE(reread.load());
  EXPECT_EQ(reread.Get(), (Settings{true, 14, 2}));
}

TEST(UpdateRetention, AFailedSaveKeepsTheNewValuesInMemory) {
  TempDir tmp;
  SettingsManager manager(tmp.path());
  // A non-empty folder where the file should be: no rename can replace it, even for root.
  std::filesystem::create_directories(tmp / "settings.json" / "occupied");
  auto saved = manager.UpdateRetention(true, 30, 1);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message(), HasSubstr("settings.json"));
  EXPECT_EQ(manager.Get(), (Settings{true, 30, 1}));
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "settings.json" / "occupied"));
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
    EXPECT_EQ(entry.path().filename(), "settings.json") << "temporary file left behind";
  }
}

TEST(UpdateRetention, AReadOnlyFileIsNotReplaced) {
  TempDir tmp;
  const std::string before = "{\"autoCleanDays\": 3}";
  { std::ofstream(tmp / "settings.json") << before; }
  std::filesystem::permissions(tmp / "settings.json", std::filesystem::perms::owner_read);
  SettingsManager manager(tmp.path());
  auto saved = manager.UpdateRetention(true, 30, 1);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message(), HasSubstr("settings.json: permission denied"));
  EXPECT_EQ(manager.Get(), (Settings{true, 30, 1}));
  EXPECT_EQ(*base::readFile(tmp / "settings.json"), before);
  EXPECT_EQ(modeOf(tmp / "settings.json"), 0400u);
}

TEST(UpdateRetention, ConcurrentSavesNeverInterleave) {
  TempDir tmp;
  SettingsManager manager(tmp.path());
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(manager.UpdateRetention(t % 2 == 0, t * 100 + i, i));
    });
  }
  for (auto& w : writers) w.join();
  SettingsManager reread(tmp.path());
  ASSERT_TRUE(reread.load());
  EXPECT_EQ(*base::readFile(tmp / "settings.json"), encodeSettings(reread.Get()));
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
    EXPECT_EQ(entry.path().filename(), "settings.json") << "temporary file left behind";
  }
}

}  // namespace
}  // namespace brindlemoor::config
