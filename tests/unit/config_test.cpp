/*
 * Tests where the program keeps its data and how its settings file is read and written. The folder
 * tests steer DataDir through environment variables set with ScopedEnv. The settings tests give
 * SettingsManager a temporary folder directly, call decodeSettings, or go through
 * NewSettingsManager, which finds the folder from the environment and turns a failed load into a
 * logged warning. A value of the wrong type or range costs just its own field, while text that
 * cannot be parsed leaves all three fields at their defaults.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "base/fileio.h"
#include "config/paths.h"
#include "config/settings.h"
#include "support/fifo.h"
#include "support/file_mode.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brindlemoor::config {
namespace {

using ::testing::ElementsAre;
using testing::fileMode;
using ::testing::HasSubstr;
using testing::LogCapture;
using testing::ScopedEnv;
using testing::TempDir;

TEST(DataDir, FollowsLocalAppDataThenXdgDataHome) {
  TempDir tmp;
  // Needed even while LOCALAPPDATA decides the result, because DataDir fails without a home
  // folder, as the next test shows.
  ScopedEnv home("HOME", tmp.path().string());
  {
    ScopedEnv local("LOCALAPPDATA", (tmp / "local").string());
    EXPECT_EQ(*DataDir(), tmp / "local" / "Brindlemoor");
  }
  // From here on LOCALAPPDATA is out of play, so XDG_DATA_HOME decides; once that is gone too, the
  // path falls back to .local/share under HOME.
  ScopedEnv local("LOCALAPPDATA", std::nullopt);
  {
    ScopedEnv xdg("XDG_DATA_HOME", (tmp / "xdg").string());
    EXPECT_EQ(*DataDir(), tmp / "xdg" / "Brindlemoor");
  }
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(*DataDir(), tmp / ".local" / "share" / "Brindlemoor");
}

TEST(DataDir, MissingHomeIsAnError) {
  // An empty HOME counts as missing, and the error comes even though LOCALAPPDATA names a folder.
  ScopedEnv home("HOME", "");
  ScopedEnv local("LOCALAPPDATA", "/tmp");
  auto dir = DataDir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().message(), "%userprofile% is not defined");
}

TEST(EnsureDirs, CreateTheChainWithOwnerOnlyModes) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path().string());
  // Neither a nor b exists yet, so one call has to create four levels: a, b, Brindlemoor and
  // images.
  ScopedEnv local("LOCALAPPDATA", (tmp / "a" / "b").string());
  auto images = EnsureImagesDir();
  ASSERT_TRUE(images) << images.error().message();
  EXPECT_EQ(*images, tmp / "a" / "b" / "Brindlemoor" / "images");
  EXPECT_EQ(fileMode(*images), 0700u);
  // The parent is checked as well, so setting the mode on the last level alone would not pass.
  EXPECT_EQ(fileMode(tmp / "a" / "b" / "Brindlemoor"), 0700u);
  auto logs = EnsureLogsDir();
  ASSERT_TRUE(logs);
  EXPECT_TRUE(std::filesystem::is_directory(*logs));
}

TEST(EnsureDirs, AFileInTheWayIsReturnedAsTheCreationError) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path().string());
  ScopedEnv local("LOCALAPPDATA", tmp.path().string());
  // An ofstream does not create folders, so the data folder must be there before the blocking file
  // can be written into it.
  ASSERT_TRUE(EnsureDataDir());
  std::ofstream(tmp / "Brindlemoor" / "logs") << "not a folder";
  auto logs = EnsureLogsDir();
  ASSERT_FALSE(logs);
  EXPECT_THAT(logs.error().message(), HasSubstr("mkdir"));
  EXPECT_THAT(logs.error().message(), HasSubstr("not a directory"));
}

TEST(SettingsFile, IsWrittenInItsExactForm) {
  // The match is byte for byte: two-space indent, the keys in this order and no newline at the
  // end.
  EXPECT_EQ(
      encodeSettings({true, 14, 2}),
      "{\n  \"autoCleanEnabled\": true,\n  \"autoCleanDays\": 14,\n  \"autoCleanUsage\": 2\n}");
  // A negative number of days is written as it stands; encoding sets no lower bound.
  EXPECT_EQ(
      encodeSettings({false, -3, 0}),
      "{\n  \"autoCleanEnabled\": false,\n  \"autoCleanDays\": -3,\n  \"autoCleanUsage\": 0\n}");
}

// Pairs the text of a settings.json with the outcome of loading it. The values and the success
// flag are separate because a load can report an error and still take the good fields.
struct LoadCase {
  const char* name;
  const char* file;
  // In the order autoCleanEnabled, autoCleanDays, autoCleanUsage; the defaults are false, 7 and 0.
  Settings expected;
  bool ok;
};

// The plain TESTs further down can share this name, since the parameterized suite is registered as
// Cases/SettingsLoad.
class SettingsLoad : public ::testing::TestWithParam<LoadCase> {};

// Text that is not valid JSON, such as one with trailing characters, a leading zero or a byte that
// is not UTF-8, leaves every field at its default. Valid JSON loses just the fields whose value
// does not fit. A byte order mark at the start is skipped, and numbers under unknown keys are not
// held to a range, so -1e999 under theme loads without an error.
TEST_P(SettingsLoad, AppliesTheReadingRules) {
  const LoadCase& c = GetParam();
  TempDir tmp;
  // The unnamed stream is flushed and closed by the end of this statement, before load opens the
  // file.
  std::ofstream(tmp / "settings.json") << c.file;
  SettingsManager manager(tmp.path());
  auto loaded = manager.load();
  EXPECT_EQ(bool(loaded), c.ok) << (loaded ? "" : loaded.error().message());
  // Checked for failed loads as well, which is how the table shows what survives an error.
  EXPECT_EQ(manager.Get(), c.expected);
}

// DaysAsText gives {true, 7, 4}: the quoted 30 is refused, so days stays 7, while the other two
// fields are taken. In OutOfRange 2147483648 is one past the largest int32, but -2147483648 is the
// smallest and still fits. Integers must be written without fraction or exponent, so 30.0 and 3e1
// are refused although they are whole, yet -0 reads as 0. A null leaves its field alone without an
// error, also as the whole document. Keys match in another letter case too, and of two equal keys
// the last one counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"OnlyDays", R"({"autoCleanDays": 30})", {false, 30, 0}, true},
        LoadCase{"All",
                 R"({"autoCleanEnabled": true, "autoCleanDays": 3, "autoCleanUsage": 5})",
                 {true, 3, 5},
                 true},
        LoadCase{"DaysAsText",
                 R"({"autoCleanEnabled": true, "autoCleanDays": "30", "autoCleanUsage": 4})",
                 {true, 7, 4},
                 false},
        LoadCase{"NotJson", "autoclean please", {false, 7, 0}, false},
        LoadCase{"TrailingGarbage", R"({"autoCleanDays": 30} x)", {false, 7, 0}, false},
        LoadCase{"UpperCaseKey", R"({"AUTOCLEANDAYS": 9})", {false, 9, 0}, true},
        LoadCase{"ExactKeyBeatsFolded",
                 R"({"autocleandays": 1, "autoCleanDays": 2})",
                 {false, 2, 0},
                 true},
        LoadCase{"NullLeavesField",
                 R"({"autoCleanDays": null, "autoCleanUsage": 1})",
                 {false, 7, 1},
                 true},
        LoadCase{
            "UnknownKeysIgnored", R"({"theme": "dark", "autoCleanUsage": 2})", {false, 7, 2}, true},
        LoadCase{"Fraction", R"({"autoCleanDays": 1.5})", {false, 7, 0}, false},
        LoadCase{"OutOfRange",
                 R"({"autoCleanDays": 2147483648, "autoCleanUsage": -2147483648})",
                 {false, 7, -2147483648},
                 false},
        LoadCase{
            "BoolAsNumber", R"({"autoCleanEnabled": 1, "autoCleanDays": 5})", {false, 5, 0}, false},
        LoadCase{"TopLevelArray", R"([1, 2])", {false, 7, 0}, false},
        LoadCase{"TopLevelNull", "null", {false, 7, 0}, true},
        LoadCase{"TopLevelText", R"("autoCleanDays")", {false, 7, 0}, false},
        LoadCase{"EmptyFile", "", {false, 7, 0}, false},
        // Numbers a double cannot hold are valid JSON and out of range like any other: only
        // their own field keeps its default.
        LoadCase{"FloatOverflow",
                 R"({"autoCleanDays": 1e400, "autoCleanEnabled": true})",
                 {true, 7, 0},
                 false},
        LoadCase{"NegativeOverflowAmongOthers",
                 R"({"autoCleanEnabled": true, "autoCleanUsage": -1e999, "autoCleanDays": 3})",
                 {true, 3, 0},
                 false},
        LoadCase{"OverflowForBoolean",
                 R"({"autoCleanEnabled": 1E+400, "autoCleanDays": 3})",
                 {false, 3, 0},
                 false},
        LoadCase{"JustPastTheLargestDouble",
                 R"({"autoCleanDays": 1.7976931348623159e308, "autoCleanUsage": 3})",
                 {false, 7, 3},
                 false},
        LoadCase{"LargestDouble",
                 R"({"autoCleanDays": 1.7976931348623157e308, "autoCleanUsage": 3})",
                 {false, 7, 3},
                 false},
        LoadCase{
            "Underflow", R"({"autoCleanDays": 1e-400, "autoCleanUsage": 3})", {false, 7, 3}, false},
        LoadCase{"OverflowInUnknownKey",
                 R"({"theme": -1e999, "autoCleanDays": 3})",
                 {false, 3, 0},
                 true},
        LoadCase{"OverflowsNestedAndBefore",
                 R"({"x": [1e400, {"y": 2e400}], "autoCleanDays": 5e400, "autoCleanUsage": 4})",
                 {false, 7, 4},
                 false},
        LoadCase{
            "OverflowInsideText", R"({"theme": "1e400", "autoCleanDays": 3})", {false, 3, 0}, true},
        LoadCase{"OverflowAtTopLevel", "1e400", {false, 7, 0}, false},
        // Not a JSON number at all (leading zero): the whole text stays refused.
        LoadCase{"MalformedHugeNumber",
                 R"({"autoCleanDays": 01e400, "autoCleanUsage": 3})",
                 {false, 7, 0},
                 false},
        LoadCase{"IntegralFloat",
                 R"({"autoCleanDays": 30.0, "autoCleanUsage": 1})",
                 {false, 7, 1},
                 false},
        LoadCase{"Exponent", R"({"autoCleanDays": 3e1})", {false, 7, 0}, false},
        LoadCase{"NegativeZero", R"({"autoCleanDays": -0})", {false, 0, 0}, true},
        LoadCase{
            "BeyondUint64", R"({"autoCleanDays": 99999999999999999999})", {false, 7, 0}, false},
        LoadCase{"Uint64Max", R"({"autoCleanUsage": 18446744073709551615})", {false, 7, 0}, false},
        LoadCase{"Int64Min",
                 R"({"autoCleanUsage": -9223372036854775808, "autoCleanDays": 2})",
                 {false, 2, 0},
                 false},
        LoadCase{"ObjectForInteger", R"({"autoCleanDays": {"value": 3}})", {false, 7, 0}, false},
        LoadCase{"NestedFieldNameIgnored",
                 R"({"x": {"autoCleanDays": 1}, "autoCleanUsage": 3})",
                 {false, 7, 3},
                 true},
        LoadCase{"ArrayForInteger",
                 R"({"autoCleanDays": [5], "autoCleanUsage": 3})",
                 {false, 7, 3},
                 false},
        LoadCase{"DuplicateKeyLastWins",
                 R"({"autoCleanDays": 1, "autoCleanDays": 2})",
                 {false, 2, 0},
                 true},
        LoadCase{"ByteOrderMarkSkipped", "\xef\xbb\xbf{\"autoCleanDays\": 4}", {false, 4, 0}, true},
        LoadCase{"InvalidUtf8InKey", "{\"\xff\": 1, \"autoCleanDays\": 4}", {false, 7, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsLoad, ReportsTheFirstMismatchOnly) {
  TempDir tmp;
  // Both values have the wrong type; the error has to name the first field and the kind of value
  // found there.
  std::ofstream(tmp / "settings.json") << R"({"autoCleanDays": "x", "autoCleanUsage": true})";
  SettingsManager manager(tmp.path());
  auto loaded = manager.load();
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded.error().message(), HasSubstr("autoCleanDays"));
  EXPECT_THAT(loaded.error().message(), HasSubstr("string"));
}

// Members that name no field are dropped while parsing; the fields around them are still taken.
TEST(SettingsLoad, ManyOtherKeysAroundTheFields) {
  TempDir tmp;
  {
    std::ofstream file(tmp / "settings.json");
    file << R"({"autoCleanEnabled": true, )";
    // Each extra member holds an object with an autoCleanDays of its own. Matching names at the
    // wrong level would give 1 instead of 12.
    for (int i = 0; i < 50000; ++i) file << "\"k" << i << "\": {\"autoCleanDays\": 1}, ";
    file << R"("autoCleanDays": 12, "autoCleanUsage": 4})";
  }
  SettingsManager manager(tmp.path());
  auto loaded = manager.load();
  EXPECT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(manager.Get(), (Settings{true, 12, 4}));
}

// A parsed value is copied level by level, so a deep document followed by another key once
// overflowed the stack; nesting has a limit instead, and the whole file is refused.
TEST(SettingsLoad, DeepNestingIsRefusedNotACrash) {
  // The depths lie on either side of the limit of 512. Every bracket is closed, so the JSON is
  // well formed and the nesting alone decides.
  for (int depth : {100, 100000}) {
    TempDir tmp;
    std::ofstream(tmp / "settings.json")
        << R"({"x": )" << std::string(size_t(depth), '[') << std::string(size_t(depth), ']')
        << R"(, "autoCleanDays": 5})";
    SettingsManager manager(tmp.path());
    auto loaded = manager.load();
    if (depth == 100) {
      EXPECT_TRUE(loaded) << loaded.error().message();
      EXPECT_EQ(manager.Get(), (Settings{false, 5, 0}));
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().message(), "json: nesting deeper than 512 levels");
      // The 5 that follows the deep value is not taken either.
      EXPECT_EQ(manager.Get(), (Settings{false, 7, 0}));
    }
  }
}

TEST(NewSettingsManager, AnOverflowingNumberWarnsAndKeepsOnlyItsFieldAtTheDefault) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path().string());
  ScopedEnv local("LOCALAPPDATA", tmp.path().string());
  // Has to come after the environment is set, which decides where the folder goes, and before the
  // file is written into it.
  ASSERT_TRUE(EnsureDataDir());
  std::ofstream(tmp / "Brindlemoor" / "settings.json")
      << R"({"autoCleanDays": 1e400, "autoCleanEnabled": true})";
  // Must be in place before NewSettingsManager runs, as that is where the warning is logged.
  LogCapture log;
  auto manager = NewSettingsManager();
  // A bad file does not stop the start: a manager still comes back, and the problem goes to the
  // log alone.
  ASSERT_TRUE(manager);
  EXPECT_EQ((*manager)->Get(), (Settings{true, 7, 0}));
  // ElementsAre with a single matcher also demands that there is exactly one line.
  EXPECT_THAT(log.lines(),
              ElementsAre(HasSubstr("warning: could not load settings.json (using defaults): "
                                    "json: cannot unmarshal number 1e400 into field "
                                    "Settings.autoCleanDays of type int32")));
}

// The mismatch names the number as written, also when numbers elsewhere overflowed too.
TEST(SettingsLoad, NamesAnOverflowingNumberAsWritten) {
  struct Case {
    const char* file;
    const char* message;
  };
  // In the first case 9e999 sits under an unknown key and is passed over, so the message is about
  // autoCleanUsage. In the second, autoCleanEnabled comes before autoCleanDays and is the one
  // reported. The digits appear for an integer field; for a boolean field or a whole document the
  // message says just "number".
  const Case cases[] = {
      {R"({"x": [9e999], "autoCleanUsage": -2.5E+400})",
       "json: cannot unmarshal number -2.5E+400 into field Settings.autoCleanUsage of type int32"},
      {R"({"theme": 1e400, "autoCleanEnabled": 3e400, "autoCleanDays": 4e400})",
       "json: cannot unmarshal number into field Settings.autoCleanEnabled of type bool"},
      {"1e400", "json: cannot unmarshal number into value of type Settings"},
  };
  for (const Case& c : cases) {
    // New for each case, so that fields taken from one text cannot carry over to the next.
    Settings settings;
    auto decoded = decodeSettings(c.file, settings);
    ASSERT_FALSE(decoded) << c.file;
    EXPECT_EQ(decoded.error().message(), c.message);
  }
}

TEST(NewSettingsManager, ANamedPipeADeviceOrAHugeFileWarnsAndStartsWithDefaults) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path().string());
  ScopedEnv local("LOCALAPPDATA", tmp.path().string());
  const auto file = tmp / "Brindlemoor" / "settings.json";
  testing::Fifo fifo(tmp / "pipe");
  ASSERT_TRUE(fifo.ok());
  struct Case {
    const char* name;
    // Puts the unusual file at the settings path; it expects that path to be free.
    std::function<void()> make;
    std::string reason;
  };
  // The first two cases place a symbolic link at the settings path, so the check for a regular
  // file has to judge the target and not the link. The third begins with valid JSON for 30 days,
  // but at 300,000,000 bytes it is far over 16 MiB, which is 16,777,216, and the default of 7 must
  // stay.
  const Case cases[] = {
      {"named pipe", [&] { std::filesystem::create_symlink(fifo.path(), file); },
       "open " + file.string() + ": not a regular file"},
      {"device", [&] { std::filesystem::create_symlink("/dev/zero", file); },
       "open " + file.string() + ": not a regular file"},
      {"300 MB file",  // sparse: takes no room
       [&] {
         // The stream closes at the end of this statement, so the text is on file before the size
         // is changed.
         std::ofstream(file) << R"({"autoCleanDays": 30})";
         std::filesystem::resize_file(file, 300'000'000);
       },
       "read " + file.string() + ": larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(EnsureDataDir());
    // Removes a link itself and not the pipe or device behind it. On the first pass there is
    // nothing to remove, which std::filesystem::remove does not treat as an error.
    std::filesystem::remove(file);
    c.make();
    LogCapture log;
    // Opening a named pipe for reading normally waits for a writer, so a plain call could hang the
    // whole test run. An empty result here means that the call waited on the file.
    auto manager = fifo.callWithoutBlocking<base::Result<std::unique_ptr<SettingsManager>>>(
        NewSettingsManager);
    ASSERT_TRUE(manager.has_value()) << c.name << ": start-up waited on the file";
    ASSERT_TRUE(*manager) << c.name;
    // Two layers are unwrapped: the outer value says that the call returned, the inner Result that
    // it produced a manager.
    EXPECT_EQ((**manager)->Get(), (Settings{false, 7, 0})) << c.name;
    EXPECT_THAT(log.lines(),
                ElementsAre("warning: could not load settings.json (using defaults): " + c.reason))
        << c.name;
  }
}

TEST(NewSettingsManager, FirstStartWarnsUsesDefaultsAndWritesNothing) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path().string());
  ScopedEnv local("LOCALAPPDATA", tmp.path().string());
  LogCapture log;
  auto manager = NewSettingsManager();
  ASSERT_TRUE(manager);
  EXPECT_EQ((*manager)->Get(), (Settings{false, 7, 0}));
  // A missing file counts as a failed load here, unlike for Preferences, so a first start logs one
  // warning. ASSERT is needed because the next check reads element 0.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0],
              HasSubstr("warning: could not load settings.json (using defaults): open "));
  EXPECT_FALSE(std::filesystem::exists(tmp / "Brindlemoor" / "settings.json"));
}

TEST(UpdateRetention, WritesTheFileWithOwnerOnlyPermission) {
  TempDir tmp;
  SettingsManager manager(tmp.path());
  ASSERT_TRUE(manager.UpdateRetention(true, 14, 2));
  EXPECT_EQ(
      *base::readFile(tmp / "settings.json"),
      "{\n  \"autoCleanEnabled\": true,\n  \"autoCleanDays\": 14,\n  \"autoCleanUsage\": 2\n}");
  // Mode 0600 lets the owner read and write and gives nobody else access.
  EXPECT_EQ(fileMode(tmp / "settings.json"), 0600u);
  // A second manager has none of the saved values in memory, so a match proves that they can be
  // read back from the file.
  SettingsManager reread(tmp.path());
  ASSERT_TRUE(reread.load());
  EXPECT_EQ(reread.Get(), (Settings{true, 14, 2}));
}

TEST(UpdateRetention, AFailedSaveKeepsTheNewValuesInMemory) {
  TempDir tmp;
  SettingsManager manager(tmp.path());
  // A non-empty folder where the file should be: no rename can replace it, even for root.
  std::filesystem::create_directories(tmp / "settings.json" / "occupied");
  // The values change in memory even when the save fails, the reverse of Preferences::Update. The
  // returned error is what tells the caller that nothing reached the disk.
  auto saved = manager.UpdateRetention(true, 30, 1);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message(), HasSubstr("settings.json"));
  EXPECT_EQ(manager.Get(), (Settings{true, 30, 1}));
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "settings.json" / "occupied"));
  // The folder made above is the one entry allowed, so a temporary file from the failed save would
  // show up here.
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
    EXPECT_EQ(entry.path().filename(), "settings.json") << "temporary file left behind";
  }
}

TEST(UpdateRetention, AReadOnlyFileIsNotReplaced) {
  TempDir tmp;
  const std::string before = "{\"autoCleanDays\": 3}";
  { std::ofstream(tmp / "settings.json") << before; }
  // On POSIX a rename needs write permission on the folder, not on the file it replaces. Saving by
  // rename alone would therefore overwrite this read-only file, so the save has to heed the file's
  // own mode.
  std::filesystem::permissions(tmp / "settings.json", std::filesystem::perms::owner_read);
  SettingsManager manager(tmp.path());
  auto saved = manager.UpdateRetention(true, 30, 1);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message(), HasSubstr("settings.json: permission denied"));
  // As with other failed saves, memory holds the new values while the file keeps its old text and
  // mode.
  EXPECT_EQ(manager.Get(), (Settings{true, 30, 1}));
  EXPECT_EQ(*base::readFile(tmp / "settings.json"), before);
  EXPECT_EQ(fileMode(tmp / "settings.json"), 0400u);
}

TEST(UpdateRetention, ConcurrentSavesNeverInterleave) {
  TempDir tmp;
  SettingsManager manager(tmp.path());
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. The
    // manager is shared by reference and must outlive them, which the joins below ensure.
    writers.emplace_back([&, t] {
      // Each thread saves values of its own: thread 2 writes days 200 to 249 with usage 0 to 49. A
      // failed ASSERT leaves just this lambda, so the other threads carry on.
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(manager.UpdateRetention(t % 2 == 0, t * 100 + i, i));
    });
  }
  // All writers must be done before the file is read, and destroying a thread that is still
  // joinable would end the program.
  for (auto& w : writers) w.join();
  SettingsManager reread(tmp.path());
  ASSERT_TRUE(reread.load());
  // Which save comes last is not fixed, so no particular values are expected. Encoding what was
  // read must give back the exact bytes of the file; text mixed from two saves would fail to parse
  // or differ here.
  EXPECT_EQ(*base::readFile(tmp / "settings.json"), encodeSettings(reread.Get()));
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
    EXPECT_EQ(entry.path().filename(), "settings.json") << "temporary file left behind";
  }
}

}  // namespace
}  // namespace brindlemoor::config
