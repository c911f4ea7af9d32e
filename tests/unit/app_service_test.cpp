/*
 * Tests the service's rules for everything except pasting: validating and trimming input, turning
 * dates into time ranges, choosing the store operation, sending refresh events and applying the
 * retention policy. The fake store records each call with its arguments as strings, so a test can
 * check both what was passed on and that rejected input never got that far. Time zones are set
 * through TZ because date ranges start from local midnight. The retention tests use a real janitor
 * and settings manager with a fake deleter, and check which of them change when a save succeeds or
 * fails.
 */
#include <gtest/gtest.h>

#include "app/service.h"
#include "base/fileio.h"
#include "retention/janitor.h"
#include "support/app_doubles.h"
#include "support/fake_deleter.h"
#include "support/fake_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brindlemoor::app {
namespace {

using testing::FakeShell;
using testing::FakeStore;
using Call = FakeStore::Call;

// The three null arguments are the key manager, the janitor and the settings manager, in that
// order. Tests that need one of them build their own Service.
class ServiceTest : public ::testing::Test {
 protected:
  FakeStore store;
  testing::RecordingWriter writer;
  testing::TempDir dir;
  Service service{store, nullptr, nullptr, nullptr, "1.3.3", writer, dir / "images"};
};

// times counts repetitions of unit, not bytes: a two-byte character repeated 80 times gives 160
// bytes.
std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// ---- CreateManualEntry -------------------------------------------------------------------

struct CreateCase {
  const char* name;
  std::string content, title, type;
  // The expected message. Where a row breaks more than one rule, it names the rule that is checked
  // first.
  std::string error;
};

class CreateManualEntryValidation : public ServiceTest,
                                    public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateManualEntryValidation, FailsBeforeTheStore) {
  const CreateCase& c = GetParam();
  auto entry = service.CreateManualEntry(c.content, c.title, c.type);
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().message(), c.error);
  // A rejected entry must not reach the store in any form, so even a read would fail this check.
  EXPECT_TRUE(store.calls().empty());
}

// Two rows break two rules at once to fix the order of the checks: blank content wins over a bad
// type, and the image refusal wins over a title that is too long. Types must match exactly, with
// no trimming or change of case. The title limit is 80 bytes, not characters, so 80 two-byte
// characters (160 bytes) fail just as 81 letters do.
INSTANTIATE_TEST_SUITE_P(
    Order, CreateManualEntryValidation,
    ::testing::Values(
        CreateCase{"BlankContentBeforeBadType", " \t\n ", "", "bogus", "content is required"},
        CreateCase{"UnicodeSpaceIsBlank", "\u00a0\u2003\u3000", "", "text", "content is required"},
        CreateCase{"ImageBeforeTypeAndTitle", "hello", repeat("a", 81), "image",
                   "image entries can only be created from clipboard capture"},
        CreateCase{"CapitalisedType", "hello", "", "Text", "entryType must be a valid type"},
        CreateCase{"TypeNotTrimmed", "hello", "", " text", "entryType must be a valid type"},
        CreateCase{"EmptyType", "hello", "", "", "entryType must be a valid type"},
        CreateCase{"UnknownType", "hello", "", "note", "entryType must be a valid type"},
        CreateCase{"Title81Bytes", "hello", repeat("a", 81), "text", "title is too long"},
        CreateCase{"Title80MultiByteChars", "hello", repeat("\u00e9", 80), "text",
                   "title is too long"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceTest, CreateManualEntryTrimsContentAndTitleAndAcceptsEightTypes) {
  const std::string title80 = repeat("t", 80);
  for (const char* type : {"text", "secret", "code", "sql", "json", "url", "cmd", "mfa"}) {
    // The length limit applies after trimming: this title is 84 bytes as passed and 80 once its
    // outer whitespace is gone, so it is accepted.
    auto entry = service.CreateManualEntry("  body \n", " \t" + title80 + "  ", type);
    ASSERT_TRUE(entry) << type << ": " << entry.error().message();
    EXPECT_EQ(entry->Type, type);
  }
  auto calls = store.calls();
  ASSERT_EQ(calls.size(), 8u);
  // The content is stored trimmed as well, which differs from UpdateEntryContent, where outer
  // spaces are kept.
  EXPECT_EQ(calls[0], (Call{"CreateManualEntry", {"body", title80, "text"}}));
}

TEST_F(ServiceTest, TitleOfFortyTwoByteCharactersPasses) {
  // 40 two-byte characters: 40 characters, 80 bytes.
  EXPECT_TRUE(service.CreateManualEntry("x", repeat("\u00e9", 40), "text"));
  EXPECT_TRUE(service.UpdateEntryTitle("id", repeat("\u00e9", 40)));
  // One more byte makes 81, although the title has only 41 characters.
  EXPECT_FALSE(service.UpdateEntryTitle("id", repeat("\u00e9", 40) + "a"));
}

TEST_F(ServiceTest, CreateManualEntryEmitsRefreshOnlyOnceTheShellIsSet) {
  FakeShell shell;
  ASSERT_TRUE(service.CreateManualEntry("before", "", "text"));
  service.SetContext(&shell);
  // The entry created before SetContext is not announced later: events without a shell are
  // dropped, not queued.
  EXPECT_TRUE(shell.events().empty());

  store.changeCount = 7;
  ASSERT_TRUE(service.CreateManualEntry("after", "", "text"));
  auto events = shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "clipboard:refresh");
  // The payload carries the store's change count, here the 7 set just above.
  EXPECT_EQ(events[0].payload, (nlohmann::ordered_json{{"change", 7}}));

  store.failOn("CreateManualEntry", "disk I/O error");
  auto failed = service.CreateManualEntry("again", "", "text");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "disk I/O error");  // not wrapped
  // Still one event, the one from "after": a failed insert sends no refresh.
  EXPECT_EQ(shell.events().size(), 1u);
}

// ---- Edits by id -------------------------------------------------------------------------

TEST_F(ServiceTest, BlankIdsFailFirstForEveryIdOperation) {
  // The id is checked before the other arguments. The blank content, the 100-byte title and the
  // unknown type below are invalid too, but the error must name the id. Blank includes Unicode
  // spaces such as U+00A0.
  for (std::string_view id : {"", "   ", "\t\u00a0"}) {
    EXPECT_EQ(service.UpdateEntryContent(id, " ").error().message(), "entryID is required");
    EXPECT_EQ(service.UpdateEntryTitle(id, repeat("a", 100)).error().message(),
              "entryID is required");
    EXPECT_EQ(service.UpdateEntryType(id, "bogus").error().message(), "entryID is required");
    EXPECT_EQ(service.SetPinned(id, true).error().message(), "entryID is required");
    EXPECT_EQ(service.DeleteEntry(id).error().message(), "entryID is required");
    EXPECT_EQ(service.GetEntryContent(id).error().message(), "entryID is required");
    EXPECT_EQ(service.SelectForPaste(id).error().message(), "entryID is required");
    EXPECT_EQ(service.GetImageDataURL(id).error().message(), "entryID is required");
  }
  EXPECT_TRUE(store.calls().empty());
}

// An id is tested for blankness but passed on exactly as given, because trimming it could address
// a different row. Of the other arguments, the title is trimmed and the content is not.
TEST_F(ServiceTest, IdsReachTheStoreUntrimmed) {
  const std::string id = " abc ";
  store.rows.push_back(testing::makeRow(id, "code", "int x;"));
  ASSERT_TRUE(service.UpdateEntryContent(id, "  two words  "));
  ASSERT_TRUE(service.UpdateEntryTitle(id, "  My title "));
  // A blank title is allowed and reaches the store as an empty string, while blank content is
  // refused.
  ASSERT_TRUE(service.UpdateEntryTitle(id, "   "));
  // An existing entry may be retyped to "image", although CreateManualEntry refuses that type.
  ASSERT_TRUE(service.UpdateEntryType(id, "image"));
  ASSERT_TRUE(service.SetPinned(id, true));
  ASSERT_TRUE(service.DeleteEntry(id));
  // GetEntryContent reads through PasteTextByID, as the last expected call shows. The fake still
  // returns the row after DeleteEntry, so this test covers the arguments passed and not the effect
  // of the edits.
  EXPECT_EQ(service.GetEntryContent(id).value(), "int x;");

  std::vector<Call> expected = {
      {"UpdateEntryContent", {id, "  two words  "}},
      {"UpdateEntryTitle", {id, "My title"}},
      {"UpdateEntryTitle", {id, ""}},
      {"UpdateEntryType", {id, "image"}},
      {"SetPinned", {id, "true"}},
      {"DeleteEntry", {id}},
      {"PasteTextByID", {id}},
  };
  EXPECT_EQ(store.calls(), expected);
}

TEST_F(ServiceTest, UpdateEntryValidationMessages) {
  EXPECT_EQ(service.UpdateEntryContent("id", " \n ").error().message(), "content cannot be empty");
  EXPECT_EQ(service.UpdateEntryTitle("id", repeat("a", 81)).error().message(), "title is too long");
  for (const char* bad : {"", "Code", "note", " text"}) {
    EXPECT_EQ(service.UpdateEntryType("id", bad).error().message(),
              "entryType must be a valid type")
        << bad;
  }
  // Checked before the last call, which is valid and does reach the store.
  EXPECT_TRUE(store.calls().empty());
  // 84 bytes as passed but 80 after trimming, so it is within the limit.
  EXPECT_TRUE(service.UpdateEntryTitle("id", "  " + repeat("a", 80) + "  "));
}

// The messages come back without a prefix. Contrast this with date and settings errors, which the
// service wraps with its own text and a cause.
TEST_F(ServiceTest, StoreErrorsPassThroughUnwrapped) {
  store.failOn("UpdateEntryContent", "entry not found");
  store.failOn("ListEntries", "database is locked");
  store.failOn("GetVaultStats", "no such table: clipboard_entries");
  EXPECT_EQ(service.UpdateEntryContent("id", "x").error().message(), "entry not found");
  EXPECT_EQ(service.GetAllEntries("").error().message(), "database is locked");
  EXPECT_EQ(service.GetVaultStats().error().message(), "no such table: clipboard_entries");
}

// ---- Lists, searches and dates -------------------------------------------------------------

TEST_F(ServiceTest, BlankQueriesBehaveLikeTheUnsearchedLists) {
  ASSERT_TRUE(service.GetAllEntries(" code\t"));
  ASSERT_TRUE(service.SearchAllEntries(" \u3000", " code\t"));
  ASSERT_TRUE(service.GetEntriesByDate("2000-03-10", " url "));
  ASSERT_TRUE(service.SearchEntriesByDate("  ", "2000-03-10", " url "));
  auto calls = store.calls();
  ASSERT_EQ(calls.size(), 4u);
  // The unsearched list asks for at most 5000 entries. The type filter is trimmed here, although
  // the types given to create and update calls are not.
  EXPECT_EQ(calls[0], (Call{"ListEntries", {"5000", "code"}}));
  // A blank query, including one made of a Unicode space, produces the very same store call as the
  // plain list, not a search for an empty string.
  EXPECT_EQ(calls[1], calls[0]);
  EXPECT_EQ(calls[2].op, "ListEntriesByDate");
  EXPECT_EQ(calls[3], calls[2]);

  auto bad = service.GetEntriesByDate("2000-3-10", "");
  auto badSearch = service.SearchEntriesByDate("", "2000-3-10", "");
  ASSERT_FALSE(bad);
  ASSERT_FALSE(badSearch);
  // The date is validated the same way whether or not there is a query, so both routes report the
  // same error.
  EXPECT_EQ(bad.error().message(), badSearch.error().message());
}

// A search without a date is sent as a date search from local midnight on 1 January 2000 to local
// midnight on 1 January 2100. These bounds carry the local offset, unlike the single-day bounds,
// which are written in UTC.
TEST_F(ServiceTest, SearchAllEntriesSpansTheCenturyInLocalTime) {
  for (const char* zone : {"UTC", "Asia/Tokyo", "America/Los_Angeles"}) {
    testing::ScopedEnv tz("TZ", zone);
    // Each zone gets its own store, so calls().at(0) is the search made in that zone.
    FakeStore local;
    Service svc{local, nullptr, nullptr, nullptr, "", writer, dir / "images"};
    ASSERT_TRUE(svc.SearchAllEntries("  needle ", " sql "));
    // Both bounds fall in January, so Los Angeles has its winter offset at each end.
    std::string offset = std::string(zone) == "UTC"          ? "+0000 UTC"
                         : std::string(zone) == "Asia/Tokyo" ? "+0900 JST"
                                                             : "-0800 PST";
    EXPECT_EQ(
        local.calls().at(0),
        (Call{"SearchEntriesByDate",
              {"needle", "2000-01-01 00:00:00 " + offset, "2100-01-01 00:00:00 " + offset, "sql"}}))
        << zone;
  }
}

// A page and the count read the list that the four list operations read for the same
// arguments: the unsearched all-dates list is ListEntries' 5000, a blank query is no search,
// texts are trimmed as those operations trim them; any order but the two named is the newest.
TEST_F(ServiceTest, ClipsPagesReadTheListTheListOperationsRead) {
  testing::ScopedEnv tz("TZ", "UTC");
  const std::string day = "2000-03-09 00:00:00 +0000 UTC";
  const std::string dayEnd = "2000-03-10 23:59:59.999999999 +0000 UTC";
  const std::string all = "2000-01-01 00:00:00 +0000 UTC";
  const std::string allEnd = "2100-01-01 00:00:00 +0000 UTC";
  // One request and the store arguments it should become. From the expected values, list holds the
  // query, start, end, limit, type and pinned flag. A limit of "0" goes with a search or a date,
  // and "5000" with the plain list, whose start and end stay empty.
  struct Case {
    const char *query, *date, *type;
    bool pinnedOnly;
    // "mostUsed" becomes "1" and "leastUsed" becomes "2". "oldest" is not a known name, so it
    // falls back to "0" like "newest".
    const char *order, *after;
    int limit;
    std::vector<std::string> list;  // the store's list arguments (see FakeStore::ListPage)
    const char* storeOrder;
  } cases[] = {
      {"", "", " code\t", false, "newest", "", 60, {"", "", "", "5000", "code", "false"}, "0"},
      {" needle ",
       "",
       " sql ",
       true,
       "mostUsed",
       "c1",
       1,
       {"needle", all, allEnd, "0", "sql", "true"},
       "1"},
      {" \u3000",
       "2000-03-10",
       "",
       false,
       "leastUsed",
       "",
       5000,
       {"", day, dayEnd, "0", "", "false"},
       "2"},
      {"q",
       "2000-03-10",
       "url",
       false,
       "oldest",
       "",
       7,
       {"q", day, dayEnd, "0", "url", "false"},
       "0"},
  };
  // The page reports this change count together with the entries and the next cursor, so all three
  // are given values that the comparison with ClipsPage can tell from defaults.
  store.changeCount = 42;
  store.pageNext = "next-cursor";
  store.listResult.resize(1);
  store.listResult[0].ID = "a";
  for (const Case& c : cases) {
    // The store keeps its calls across the loop, so each case finds its own two at before and
    // before + 1.
    size_t before = store.calls().size();
    auto page = service.GetClipsPage(base::Context(), c.query, c.date, c.type, c.pinnedOnly,
                                     c.order, c.after, c.limit);
    ASSERT_TRUE(page) << page.error().message();
    EXPECT_EQ(*page, (app::ClipsPage{store.listResult, "next-cursor", 42}));
    auto count = service.CountClips(base::Context(), c.query, c.date, c.type, c.pinnedOnly);
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 1);
    std::vector<std::string> pageArgs = c.list;
    // The page call is the list's arguments followed by order, cursor and page limit. The count
    // call below takes the list's arguments alone, which ties the count to the same list as the
    // page.
    pageArgs.insert(pageArgs.end(), {c.storeOrder, c.after, std::to_string(c.limit)});
    auto made = store.calls();
    ASSERT_EQ(made.size(), before + 2);
    EXPECT_EQ(made[before], (Call{"ListPage", pageArgs})) << c.query << "|" << c.date;
    EXPECT_EQ(made[before + 1], (Call{"CountList", c.list})) << c.query << "|" << c.date;
  }

  size_t before = store.calls().size();
  // The values just outside the range on either side, plus a negative one. The upper end itself,
  // 5000, is accepted in the third case above.
  for (int limit : {0, -1, 5001}) {
    auto page = service.GetClipsPage(base::Context(), "", "", "", false, "newest", "", limit);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message(), "limit must be from 1 to 5000");
  }
  auto badDate = service.GetClipsPage(base::Context(), "", "2000-3-10", "", false, "", "", 60);
  ASSERT_FALSE(badDate);
  EXPECT_EQ(badDate.error().message(), service.GetEntriesByDate("2000-3-10", "").error().message());
  EXPECT_FALSE(service.CountClips(base::Context(), "", "2000-3-10", "", false));
  // Neither a bad limit nor a bad date may cause a store call, for the page or for the count.
  EXPECT_EQ(store.calls().size(), before);

  store.failOn("ListPage", "invalid page cursor: trailing bytes");
  // The cursor is passed on unread: the store is the one that rejects it, and its message comes
  // back unchanged.
  EXPECT_EQ(service.GetClipsPage(base::Context(), "", "", "", false, "", "x", 60).error().message(),
            "invalid page cursor: trailing bytes");
}

// The bounds expected for one date in one zone, written as the strings the store receives.
struct WindowCase {
  const char* zone;
  const char* date;
  const char* start;
  const char* end;
};

class ServiceDayWindowTest : public ServiceTest,
                             public ::testing::WithParamInterface<WindowCase> {};

// The range runs from 24 hours before the date's local midnight to one nanosecond before 24 hours
// after it. In UTC, 2000-03-10 gives 2000-03-09 00:00:00 to 2000-03-10 23:59:59.999999999. The
// list and the search must receive the same bounds.
TEST_P(ServiceDayWindowTest, CoversTheDayBeforeAndTheDay) {
  const WindowCase& c = GetParam();
  // TZ has to be set before the calls, since they work out local midnight from it.
  testing::ScopedEnv tz("TZ", c.zone);
  ASSERT_TRUE(service.GetEntriesByDate(c.date, ""));
  ASSERT_TRUE(service.SearchEntriesByDate(" q ", c.date, "code"));
  auto calls = store.calls();
  EXPECT_EQ(calls.at(0), (Call{"ListEntriesByDate", {c.start, c.end, ""}}))
      << ::testing::PrintToString(calls.at(0).args);
  EXPECT_EQ(calls.at(1), (Call{"SearchEntriesByDate", {"q", c.start, c.end, "code"}}))
      << ::testing::PrintToString(calls.at(1).args);
}

// For Tokyo, midnight on 2000-03-10 is 15:00 UTC on the 9th, so the range starts at 15:00 UTC on
// the 8th and ends just before 15:00 UTC on the 10th. The rows for distant years check the
// cut-off: a range wholly beyond the limits collapses to one instant, while 2262-04-11 keeps its
// real start and has just its end cut.
INSTANTIATE_TEST_SUITE_P(
    Zones, ServiceDayWindowTest,
    ::testing::Values(
        WindowCase{"UTC", "2000-03-10", "2000-03-09 00:00:00 +0000 UTC",
                   "2000-03-10 23:59:59.999999999 +0000 UTC"},
        // Local midnights, written in UTC like the stored times they are compared with.
        WindowCase{"Asia/Tokyo", "2000-03-10", "2000-03-08 15:00:00 +0000 UTC",
                   "2000-03-10 14:59:59.999999999 +0000 UTC"},
        WindowCase{"America/Los_Angeles", "2000-03-10", "2000-03-09 08:00:00 +0000 UTC",
                   "2000-03-11 07:59:59.999999999 +0000 UTC"},
        WindowCase{"UTC", "2000-02-29", "2000-02-28 00:00:00 +0000 UTC",
                   "2000-02-29 23:59:59.999999999 +0000 UTC"},
        // The window is 24 hours either side of local midnight, not two calendar days: across
        // the spring change it starts at 23:00 PST on the day before the previous day.
        WindowCase{"America/Los_Angeles", "2024-03-11", "2024-03-10 07:00:00 +0000 UTC",
                   "2024-03-12 06:59:59.999999999 +0000 UTC"},
        // Time points hold the years 1678 to 2261: a window reaching past them is cut at their
        // ends (where no clip can lie) instead of wrapping around to an unrelated time.
        WindowCase{"UTC", "3000-01-01", "2262-04-11 23:47:16.854775807 +0000 UTC",
                   "2262-04-11 23:47:16.854775807 +0000 UTC"},
        WindowCase{"UTC", "2262-04-11", "2262-04-10 00:00:00 +0000 UTC",
                   "2262-04-11 23:47:16.854775807 +0000 UTC"},
        WindowCase{"UTC", "0001-01-01", "1677-09-21 00:12:43.145224193 +0000 UTC",
                   "1677-09-21 00:12:43.145224193 +0000 UTC"},
        WindowCase{"Asia/Tokyo", "9999-12-31", "2262-04-11 23:47:16.854775807 +0000 UTC",
                   "2262-04-11 23:47:16.854775807 +0000 UTC"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores and must differ within the suite.
      // Zone and date together are unique here, and "Asia/Tokyo" with "2000-03-10" becomes
      // "Asia_Tokyo_2000_03_10".
      std::string name = std::string(info.param.zone) + "_" + info.param.date;
      for (char& ch : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(ServiceTest, MalformedDatesFailWithTheDateMessageAndTheParserCause) {
  for (const char* zone : {"UTC", "Asia/Tokyo", "America/Los_Angeles"}) {
    testing::ScopedEnv tz("TZ", zone);
    // These cover missing padding, another field order, days and months that do not exist (1900
    // was not a leap year), outer spaces, a time suffix, an empty string and full-width digits.
    // Dates are not trimmed, unlike queries and type filters.
    for (const char* date :
         {"2000-3-10", "10/03/2000", "2000-02-30", "1900-02-29", "2000-13-01", "2000-03-10 ",
          " 2000-03-10", "2000-03-10T00:00", "", "２０００-03-10"}) {
      // The search with a blank query is included because it takes the list route, and must not
      // skip the date check on the way.
      for (auto result :
           {service.GetEntriesByDate(date, ""), service.SearchEntriesByDate("q", date, ""),
            service.SearchEntriesByDate(" ", date, "")}) {
        ASSERT_FALSE(result) << zone << " " << date;
        EXPECT_TRUE(result.error().message().starts_with(
            "invalid start date format, expected YYYY-MM-DD: parsing time \""))
            << result.error().message();
        ASSERT_NE(result.error().cause(), nullptr);
        // The message is the service's text followed by the parser's, and the parser's error is
        // also kept as the cause.
        EXPECT_TRUE(result.error().message().ends_with(result.error().cause()->message()));
      }
    }
  }
  EXPECT_TRUE(store.calls().empty());
}

// ---- Version, stats, tags, settings ----------------------------------------------------------

TEST_F(ServiceTest, AppVersionFallsBackWhenEmpty) {
  EXPECT_EQ(service.GetAppVersion(), "1.3.3");
  // An empty version given to the constructor is replaced when it is asked for, so callers do not
  // get an empty string.
  Service unversioned{store, nullptr, nullptr, nullptr, "", writer, dir / "images"};
  EXPECT_EQ(unversioned.GetAppVersion(), "1.0.0");
}

TEST_F(ServiceTest, StatsAndTagsComeFromTheStoreUnchanged) {
  store.rows.push_back(testing::makeRow("a", "code", "x"));
  store.rows.back().IsPinned = true;
  auto stats = service.GetVaultStats();
  ASSERT_TRUE(stats);
  // A pinned clip counts under its type, under "pinned" and in the total, so the figures overlap:
  // one row gives 1 in all three.
  EXPECT_EQ(*stats,
            (std::map<std::string, std::int64_t>{{"code", 1}, {"pinned", 1}, {"total", 1}}));
  auto tags = service.GetAvailableTags();
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->size(), 1u);
}

// Both objects are optional. Without them a policy update has nothing to save or notify and still
// succeeds, and the values passed are not remembered: GetSettings keeps returning the defaults.
TEST_F(ServiceTest, WithoutSettingsOrJanitorThePolicyUpdateSucceedsAndDefaultsShow) {
  EXPECT_TRUE(service.UpdateRetentionPolicy(true, 3, 1));
  EXPECT_EQ(service.GetSettings(), (config::Settings{false, 7, 0}));
}

// withPolicy has a real janitor and settings manager, unlike the inherited service, which has
// neither. The janitor starts disabled with known values, so a test can see whether an update
// reached it. The deleter is declared before the janitor that uses it and so outlives it.
class ServiceRetentionPolicyTest : public ServiceTest {
 protected:
  testing::FakeDeleter deleter;
  retention::Janitor janitor{deleter,
                             {.Interval = std::chrono::hours(1),
                              .Enabled = false,
                              .MaxAgeDays = 7,
                              .MinUsageCount = 0,
                              .OnCleanup = nullptr}};
  config::SettingsManager settings{dir.path()};
  Service withPolicy{store, nullptr, &janitor, &settings, "1.3.3", writer, dir / "images"};
};

TEST_F(ServiceRetentionPolicyTest, SavesTheFileTellsTheJanitorAndRunsOnePass) {
  // A negative number of days is not rejected or adjusted: -3 must appear unchanged in the
  // settings, the janitor's configuration and the file.
  ASSERT_TRUE(withPolicy.UpdateRetentionPolicy(true, -3, 2));
  EXPECT_EQ(withPolicy.GetSettings(), (config::Settings{true, -3, 2}));
  auto cfg = janitor.config();
  EXPECT_TRUE(cfg.Enabled);
  EXPECT_EQ(cfg.MaxAgeDays, -3);
  EXPECT_EQ(cfg.MinUsageCount, 2);
  EXPECT_EQ(cfg.Interval, std::chrono::hours(1));  // zero leaves it unchanged
  // Waits for the pass instead of reading the count at once, as it need not be finished when the
  // update returns. With an interval of one hour, the pass comes from the update and not from the
  // schedule.
  EXPECT_TRUE(deleter.waitForPasses(1));
  // The file is compared byte for byte: two-space indentation, this key order and no newline at
  // the end.
  EXPECT_EQ(
      base::readFile(dir / "settings.json").value(),
      "{\n  \"autoCleanEnabled\": true,\n  \"autoCleanDays\": -3,\n  \"autoCleanUsage\": 2\n}");
}

// Saving comes before telling the janitor, so when it fails the janitor keeps its old
// configuration and no cleanup runs under a policy that was not stored.
TEST_F(ServiceRetentionPolicyTest, UnwritableFileLeavesTheJanitorOnItsOldPolicy) {
  // A directory where the file should go makes every save fail.
  std::filesystem::create_directory(dir / "settings.json");
  auto result = withPolicy.UpdateRetentionPolicy(true, 30, 5);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("failed to save settings: "))
      << result.error().message();
  // The file error stays available as the cause beneath the "failed to save settings" text.
  ASSERT_NE(result.error().cause(), nullptr);

  auto cfg = janitor.config();
  EXPECT_FALSE(cfg.Enabled);
  EXPECT_EQ(cfg.MaxAgeDays, 7);
  EXPECT_EQ(cfg.MinUsageCount, 0);
  // The settings held in memory do take the new values even though the save failed, so after such
  // an error GetSettings and the janitor disagree.
  EXPECT_EQ(withPolicy.GetSettings(), (config::Settings{true, 30, 5}));
  EXPECT_EQ(deleter.passes(), 0u);  // no extra pass was started
}

}  // namespace
}  // namespace brindlemoor::app
