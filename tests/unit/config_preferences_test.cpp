/*
 * Tests the preferences store on real files in temporary folders: what load makes of a missing,
 * partial or damaged file, and how Update merges changes and saves them. Expected values are
 * written as JSON text and compared after parsing, and fileJson reads the file without going
 * through the class under test. All() fills in defaults that the file itself need not hold, which
 * is why some tests look at both.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/fileio.h"
#include "config/preferences.h"
#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace brindlemoor::config {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// The stream is a temporary, so the file is flushed and closed by the end of the statement, before
// a load can read it.
void writeText(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The read result is dereferenced unchecked, so the file has to exist and be readable.
PreferenceValues fileJson(const std::filesystem::path& path) {
  return PreferenceValues::parse(*base::readFile(path));
}

TEST(Preferences, AMissingFileGivesTheDefaultsAndWritesNothing) {
  TempDir tmp;
  Preferences preferences(tmp.path());
  EXPECT_TRUE(preferences.load());
  // The two width keys have no default, so All() leaves them out until they are set.
  EXPECT_EQ(preferences.All(), PreferenceValues::parse(R"({"theme":"system","showDetailPanel":true})"));
  EXPECT_FALSE(std::filesystem::exists(preferences.filePath()));
}

// What a file holds against what the program makes of it: known keys that break their rule fall
// back to their default (the first one is reported), the rest are taken, unknown keys kept.
struct LoadCase {
  const char* name;
  const char* file;
  // What All() must give, as JSON with the defaults filled in.
  const char* all;
  const char* problem;  // "" when the file reads cleanly
};

class PreferencesLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(PreferencesLoad, TakesWhatPassesAndKeepsWhatItDoesNotKnow) {
  TempDir tmp;
  Preferences preferences(tmp.path());
  // Written after the object is constructed: the constructor gets just the folder, and load does
  // the reading.
  writeText(preferences.filePath(), GetParam().file);
  auto loaded = preferences.load();
  if (*GetParam().problem == '\0') {
    EXPECT_TRUE(loaded) << loaded.error().message();
  } else {
    ASSERT_FALSE(loaded);
    EXPECT_THAT(loaded.error().message(), HasSubstr(GetParam().problem));
  }
  // Compared after a failed load too, since an error must still leave usable values behind.
  EXPECT_EQ(preferences.All(), PreferenceValues::parse(GetParam().all));
}

// In BadValuesFallBackOneByOne all four values break their rule, but the message is about theme;
// theme and showDetailPanel return to their defaults, and the widths disappear because they have
// none. AGoodKeyBesideABadOne shows that the keys are judged one by one: 99999 is over 10000 and
// dropped, while 320 is kept although load reports an error. Text that is no JSON object gives the
// defaults alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreferencesLoad,
    ::testing::Values(
        LoadCase{"AllKnown",
                 R"({"theme":"light","sidebarWidth":200,"detailWidth":300,"showDetailPanel":false})",
                 R"({"theme":"light","sidebarWidth":200,"detailWidth":300,"showDetailPanel":false})",
                 ""},
        LoadCase{"UnknownKeysPassThroughAfterTheKnown",
                 R"({"zNewer":{"a":[1,2]},"theme":"dark","aOlder":"x"})",
                 R"({"theme":"dark","showDetailPanel":true,"zNewer":{"a":[1,2]},"aOlder":"x"})",
                 ""},
        LoadCase{"BadValuesFallBackOneByOne",
                 R"({"theme":"purple","sidebarWidth":-4,"detailWidth":250.5,"showDetailPanel":"no"})",
                 R"({"theme":"system","showDetailPanel":true})",
                 "preference theme must be \"dark\", \"light\" or \"system\""},
        LoadCase{"AGoodKeyBesideABadOne", R"({"sidebarWidth":99999,"detailWidth":320})",
                 R"({"theme":"system","detailWidth":320,"showDetailPanel":true})",
                 "preference sidebarWidth must be a whole number from 0 to 10000"},
        LoadCase{"NotJson", "{theme:", R"({"theme":"system","showDetailPanel":true})",
                 "reading preferences.json"},
        LoadCase{"NotAnObject", R"(["theme","dark"])", R"({"theme":"system","showDetailPanel":true})",
                 "preferences.json holds no JSON object"},
        LoadCase{"Empty", "", R"({"theme":"system","showDetailPanel":true})",
                 "reading preferences.json"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Preferences, AnUpdateIsWrittenWholeOwnerOnlyAndReadBack) {
  TempDir tmp;
  {
    Preferences preferences(tmp.path());
    writeText(preferences.filePath(), R"({"fromANewerVersion":7})");
    ASSERT_TRUE(preferences.load());
    ASSERT_TRUE(preferences.Update(PreferenceValues::parse(R"({"theme":"dark","sidebarWidth":210})")));
    // Names a different key from the first update, so it must merge with the saved values and the
    // unknown key instead of replacing them.
    ASSERT_TRUE(preferences.Update(PreferenceValues::parse(R"({"showDetailPanel":false})")));
    EXPECT_EQ(testing::fileMode(preferences.filePath()), 0600u);
    EXPECT_EQ(fileJson(preferences.filePath()),
              PreferenceValues::parse(
                  R"({"fromANewerVersion":7,"theme":"dark","sidebarWidth":210,"showDetailPanel":false})"));
  }
  // A new object, made after the first is gone, so what it reports can come from the file alone.
  Preferences again(tmp.path());
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.All(),
            PreferenceValues::parse(
                R"({"theme":"dark","sidebarWidth":210,"showDetailPanel":false,"fromANewerVersion":7})"));

  // Null puts a key back to its default; one without a default goes from the file.
  ASSERT_TRUE(again.Update(PreferenceValues::parse(R"({"theme":null,"sidebarWidth":null})")));
  EXPECT_EQ(fileJson(again.filePath()),
            PreferenceValues::parse(R"({"fromANewerVersion":7,"showDetailPanel":false})"));
  // The default is supplied on reading; the file no longer has a theme key at all.
  EXPECT_EQ(again.All()["theme"], "system");
}

TEST(Preferences, ARefusedUpdateChangesNothing) {
  TempDir tmp;
  Preferences preferences(tmp.path());
  // Works without a load before it and creates the file.
  ASSERT_TRUE(preferences.Update(PreferenceValues::parse(R"({"theme":"light"})")));
  const auto before = fileJson(preferences.filePath());

  struct Refused {
    const char* changes;
    const char* message;
  };
  // The first two cases put a valid theme beside a bad key. If changes were applied one at a time,
  // theme would end as dark instead of light.
  for (const Refused& refused : {
           // An unknown key is kept when it comes from the file but refused when an update tries
           // to set it.
           Refused{R"({"theme":"dark","colour":"blue"})", "unknown preference: colour"},
           Refused{R"({"theme":"dark","detailWidth":"wide"})",
                   "preference detailWidth must be a whole number from 0 to 10000"},
           Refused{R"({"showDetailPanel":1})", "preference showDetailPanel must be true or false"},
           Refused{R"(["theme"])", "preferences must be a JSON object"},
       }) {
    auto updated = preferences.Update(PreferenceValues::parse(refused.changes));
    ASSERT_FALSE(updated) << refused.changes;
    EXPECT_EQ(updated.error().message(), refused.message);
  }
  EXPECT_EQ(fileJson(preferences.filePath()), before);
  EXPECT_EQ(preferences.All()["theme"], "light");
}

TEST(Preferences, AFailedWriteKeepsTheOldValues) {
  TempDir tmp;
  // This folder does not exist, so the save fails. The new theme must not show in All() either:
  // values in memory change only when the write succeeds.
  Preferences preferences(tmp.path() / "no such folder");
  auto updated = preferences.Update(PreferenceValues::parse(R"({"theme":"dark"})"));
  ASSERT_FALSE(updated);
  EXPECT_THAT(updated.error().message(), HasSubstr("saving preferences.json"));
  EXPECT_EQ(preferences.All()["theme"], "system");
}

}  // namespace
}  // namespace brindlemoor::config
