// Pages of a list against the whole list they cut up: for every list the page can show (day
// windows and all dates, searched or not, each type filter, pinned only or not, each order) and
// page sizes 1, 7 and 1000, the pages read one after the other hold exactly the rows of the
// list operation of the same arguments, kept to pinned rows and sorted as the page sorts them,
// and CountList counts them. The vault holds pinned, secret and image entries, equal creation
// times, a time that is a number, usage ties, and texts with "%" and "_". It runs on the store
// with its speed objects, with a pin value that is neither 0 nor 1 (which the order index
// cannot serve), and on the plain statements alone.

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "base/base64.h"
#include "base/text.h"
#include "storage/sqlite/page_cursor.h"
#include "storage_fixture.h"
#include "support/scoped_env.h"

namespace brindlemoor::testing {
namespace {

using storage::ListOrder;
using storage::ListQuery;

enum class Mode { kSpeedObjects, kOtherPinValue, kPlainStatements };

const char* const kTypes[] = {"text", "secret", "image", "code", "sql",
                              "json", "url",    "cmd",   "mfa"};
const char* const kWords[] = {"alpha", "alpha beta", "quick", "50% off", "abc", "a_c",
                              "x",     "zebra",      "Alpha", "n_e",     "%",   "caf\xc3\xa9"};

std::string sqlText(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

ListQuery::Window dayWindow(const char* zone, unsigned day) {
  ScopedEnv tz("TZ", zone);
  return {base::localTimeAt(2025, 3, day - 1, 0, 0, 0, 0),
          base::localTimeAt(2025, 3, day, 23, 59, 59, 999999999)};
}
ListQuery::Window allDates() {
  ScopedEnv tz("TZ", "UTC");
  return {base::localTimeAt(2000, 1, 1, 0, 0, 0, 0), base::localTimeAt(2100, 1, 1, 0, 0, 0, 0)};
}

class PagesTest : public StoreTest, public ::testing::WithParamInterface<Mode> {
 protected:
  std::mt19937 rng{20250307};
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

  // Rows written as another program would write them. Creation times come from a small pool, so
  // that many are equal; day 6 holds most rows (its window is wide), day 9 few (narrow).
  void fillVault(int count) {
    std::vector<std::string> times;
    for (int i = 0; i < 12; ++i) {
      unsigned day = i < 6 ? 5 + i % 2 : 1 + pick(10);
      times.push_back(base::formatStored(utcAt(2025, 3, day, pick(24), pick(60), pick(60),
                                               i % 3 == 0 ? 0 : long(pick(1000000000)))));
    }
    times.insert(times.end(), {"1999-12-31 23:59:59 +0000 UTC", "garbage", "20250306"});
    raw->exec("BEGIN");
    for (int i = 0; i < count; ++i) {
      std::string type = kTypes[pick(std::size(kTypes))];
      std::string content;
      for (size_t n = 1 + pick(3); n > 0; --n) content += std::string(kWords[pick(12)]) + " ";
      std::string preview = type == "secret"  ? "********"
                            : type == "image" ? "[image]"
                                              : base::makePreview(content);
      if (type == "image") content = "/images/" + content + ".png";
      if (type == "secret") content.clear();
      std::string title = i % 4 == 0 ? "NULL" : i % 4 == 1 ? "''" : sqlText(kWords[pick(12)]);
      std::string pinned = i % 9 == 0 ? "1" : "0";
      // The time that is a number is stored as one (the column's affinity).
      const std::string& created = times[pick(times.size())];
      std::string createdSql = created == "20250306" ? created : sqlText(created);
      raw->exec(
          "INSERT INTO clipboard_entries (id, content_preview, content_full, type, hash, title, "
          "created_at, is_pinned, usage_count) VALUES ('e" +
          std::to_string(i) + "', " + sqlText(preview) + ", " + sqlText(content) + ", '" + type +
          "', 'h', " + title + ", " + createdSql + ", " + pinned + ", " + std::to_string(pick(4)) +
          ")");
    }
    raw->exec("COMMIT");
  }

  void SetUp() override {
    StoreTest::SetUp();
    fillVault(72);
    if (GetParam() == Mode::kOtherPinValue) {
      raw->exec("UPDATE clipboard_entries SET is_pinned = 2 WHERE rowid % 10 = 3");
    }
    if (GetParam() == Mode::kPlainStatements) {
      ASSERT_TRUE(store->Close());
      raw->exec(
          "DROP INDEX clipboard_entries_pinned_created; DROP INDEX "
          "clipboard_entries_type_pinned_created; DROP TRIGGER clipboard_entries_trigram_ai; "
          "DROP TRIGGER clipboard_entries_trigram_ad; DROP TRIGGER clipboard_entries_trigram_au; "
          "DROP TABLE clipboard_entries_trigram; DROP TABLE clipboard_entries_search_state;");
      auto reopened = storage::sqlite::Store::Open(dbPath.string(), {.speedObjects = false});
      ASSERT_TRUE(reopened) << reopened.error().message();
      store = std::move(*reopened);
    }
    store->WaitForIndexBuild();
    // Every row's place in "created_at DESC, id DESC", as SQLite compares the stored values.
    auto ordered =
        raw->column("SELECT id FROM clipboard_entries ORDER BY created_at DESC, id DESC");
    for (size_t i = 0; i < ordered.size(); ++i) newestRank[ordered[i]] = i;
    for (const std::string& row :
         raw->column("SELECT id || ' ' || is_pinned FROM clipboard_entries")) {
      rawPin[row.substr(0, row.find(' '))] = std::stoi(row.substr(row.find(' ') + 1));
    }
  }

  // The list operation's rows for `list`, in the order the page shows them.
  std::vector<storage::Entry> expected(const ListQuery& list, ListOrder order) {
    base::Result<std::vector<storage::Entry>> rows = base::fail("");
    if (!list.window) {
      rows = store->ListEntries(ctx, 1 << 20, list.type);
    } else if (list.search.empty()) {
      rows = store->ListEntriesByDate(ctx, list.window->start, list.window->end, list.type);
    } else {
      rows = store->SearchEntriesByDate(ctx, list.search, list.window->start, list.window->end,
                                        list.type);
    }
    EXPECT_TRUE(rows) << rows.error().message();
    if (!rows) return {};
    std::vector<storage::Entry> out = std::move(*rows);
    if (!list.window) {
      // ListEntries' first `cap` rows, the id deciding among equal creation times.
      std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
        if (rawPin[a.ID] != rawPin[b.ID]) return rawPin[a.ID] > rawPin[b.ID];
        return newestRank[a.ID] < newestRank[b.ID];
      });
      if (out.size() > size_t(list.cap)) out.resize(list.cap);
    }
    if (list.pinnedOnly) std::erase_if(out, [](const auto& e) { return !e.IsPinned; });
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
      if (a.IsPinned != b.IsPinned) return a.IsPinned;
      if (order == ListOrder::kMostUsed && a.UsageCount != b.UsageCount) {
        return a.UsageCount > b.UsageCount;
      }
      if (order == ListOrder::kLeastUsed && a.UsageCount != b.UsageCount) {
        return a.UsageCount < b.UsageCount;
      }
      return newestRank[a.ID] < newestRank[b.ID];
    });
    return out;
  }

  // Every page of the list, read one after the other.
  std::vector<storage::Entry> paged(const ListQuery& list, ListOrder order, int limit) {
    std::vector<storage::Entry> out;
    storage::PageRequest request{list, order, "", limit};
    for (size_t pages = 0; pages <= newestRank.size() + 1; ++pages) {
      auto page = store->ListPage(ctx, request);
      EXPECT_TRUE(page) << page.error().message();
      if (!page) return out;
      EXPECT_LE(page->entries.size(), size_t(limit));
      if (!page->next.empty()) {
        EXPECT_EQ(page->entries.size(), size_t(limit));
      }
      out.insert(out.end(), page->entries.begin(), page->entries.end());
      if (page->next.empty()) return out;
      request.after = page->next;
    }
    ADD_FAILURE() << "the pages never end";
    return out;
  }

  std::map<std::string, size_t> newestRank;
  std::map<std::string, int> rawPin;
};

std::vector<std::string> idsOf(const std::vector<storage::Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.ID);
  return out;
}

TEST_P(PagesTest, PagesHoldTheListsRowsInThePagesOrder) {
  std::vector<ListQuery> lists;
  for (int cap : {5000, 10}) lists.push_back(ListQuery{.cap = cap});
  const ListQuery::Window windows[] = {dayWindow("UTC", 6), dayWindow("America/Los_Angeles", 9),
                                       allDates()};
  for (const auto& window : windows) {
    for (const char* search : {"", "alpha", "zebra", "x", "qu", "50%", "a_c", "%", "nomatch"}) {
      lists.push_back(ListQuery{.search = search, .window = window});
    }
  }
  std::vector<std::string> types(std::begin(kTypes), std::end(kTypes));
  types.insert(types.end(), {"", "bogus"});
  for (ListQuery list : lists) {
    for (const std::string& type : types) {
      list.type = type;
      for (bool pinnedOnly : {false, true}) {
        list.pinnedOnly = pinnedOnly;
        for (ListOrder order : {ListOrder::kNewest, ListOrder::kMostUsed, ListOrder::kLeastUsed}) {
          std::vector<std::string> want = idsOf(expected(list, order));
          std::string label = "search [" + list.search + "] window " +
                              (list.window ? base::formatStored(list.window->start) : "none") +
                              " cap " + std::to_string(list.cap) + " type [" + type + "] pinned " +
                              std::to_string(pinnedOnly) + " order " + std::to_string(int(order));
          for (int limit : {1, 7, 1000}) {
            EXPECT_EQ(idsOf(paged(list, order, limit)), want) << label << " limit " << limit;
          }
          auto counted = store->CountList(ctx, list);
          ASSERT_TRUE(counted) << counted.error().message();
          EXPECT_EQ(*counted, std::int64_t(want.size())) << label;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PagesTest,
                         ::testing::Values(Mode::kSpeedObjects, Mode::kOtherPinValue,
                                           Mode::kPlainStatements));

using PageCursorTest = StoreTest;

// A cursor is the page's to keep, not to make: anything but one the store gave for the same
// order is refused with a message, never read as SQL, and the vault is untouched.
TEST_F(PageCursorTest, CursorsTheStoreDidNotMakeAreRefused) {
  for (int i = 0; i < 5; ++i) save("clip " + std::to_string(i), "text", utcAt(2025, 3, 6, 0, 0, i));
  storage::PageRequest request{ListQuery{.cap = 5000}, ListOrder::kNewest, "", 2};
  auto first = store->ListPage(ctx, request);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_FALSE(first->next.empty());
  auto bytes = *base::base64Decode(first->next);

  struct Case {
    std::string cursor;
    ListOrder order;
    std::string message;
  } cases[] = {
      {"not a cursor", ListOrder::kNewest, "not a cursor of this program"},
      {"'; DROP TABLE clipboard_entries; --", ListOrder::kNewest, "not a cursor of this program"},
      {base::base64Encode("\x02" + bytes.substr(1)), ListOrder::kNewest,
       "not a cursor of this program"},
      {first->next, ListOrder::kMostUsed, "it belongs to another sort order"},
      {base::base64Encode(bytes.substr(0, 1) + "\x07" + bytes.substr(2)), ListOrder::kNewest,
       "unknown sort order"},
      {base::base64Encode(bytes.substr(0, 2) + "\x05" + bytes.substr(3)), ListOrder::kNewest,
       "bad pin flag"},
      {base::base64Encode(bytes.substr(0, bytes.size() - 1)), ListOrder::kNewest,
       "truncated or damaged"},
      {base::base64Encode(bytes.substr(0, 3) + "q"), ListOrder::kNewest, "truncated or damaged"},
      {base::base64Encode(bytes.substr(0, 4) + "\xff\xff\xff\xff"), ListOrder::kNewest,
       "truncated or damaged"},
      {base::base64Encode(bytes + "x"), ListOrder::kNewest, "trailing bytes"},
  };
  for (const Case& c : cases) {
    request.after = c.cursor;
    request.order = c.order;
    auto page = store->ListPage(ctx, request);
    ASSERT_FALSE(page) << c.message;
    EXPECT_EQ(page.error().message(), "invalid page cursor: " + c.message);
  }
  EXPECT_EQ(entryCount(), 5);

  // A well-formed key is only ever a value: one whose text is SQL reads the rows after it.
  storage::sqlite::PageKey key{.order = ListOrder::kNewest,
                               .pinned = false,
                               .sortKey = std::int64_t{0},
                               .createdAt = std::string("2025-03-06 00:00:02' OR '1'='1"),
                               .id = std::string("x'); DROP TABLE clipboard_entries; --")};
  request.after = storage::sqlite::encodeCursor(key);
  request.order = ListOrder::kNewest;
  request.limit = 10;
  auto after = store->ListPage(ctx, request);
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(after->entries.size(), 3u);  // the clips of seconds 0, 1 and 2
  EXPECT_EQ(entryCount(), 5);

  request.limit = 0;
  EXPECT_EQ(store->ListPage(ctx, request).error().message(), "page limit must be at least 1");
}

// The change count rises by one after each write that changed entries, once it is committed,
// and stays where it is for a write that changed nothing or failed.
TEST_F(PageCursorTest, ChangeCountRisesOnceForEachCommittedChange) {
  std::string a = save("first", "text", utcAt(2025, 3, 6, 0, 0, 1));
  std::string b = save("second", "text", utcAt(2025, 3, 6, 0, 0, 2));
  std::int64_t before = store->ChangeCount();
  EXPECT_EQ(before, 2);
  storage::ExportRawEntry imported;
  imported.ID = "imported";
  imported.Type = "text";
  imported.ContentFull = imported.ContentPreview = "imported";
  imported.Hash = "imported-hash";
  imported.CreatedAt = utcAt(2025, 3, 5, 0, 0, 0);
  storage::ExportRawEntry batched = imported;
  batched.ID = batched.Hash = "batched";

  struct Step {
    const char* name;
    std::function<bool()> write;
    int change;
  } steps[] = {
      {"manual entry",
       [&] { return store->CreateManualEntry(ctx, "made", "", "code").has_value(); }, 1},
      {"edit", [&] { return store->UpdateEntryContent(ctx, a, "edited").has_value(); }, 1},
      {"edit of a missing entry",
       [&] { return store->UpdateEntryContent(ctx, "none", "x").has_value(); }, 0},
      {"title", [&] { return store->UpdateEntryTitle(ctx, a, "named").has_value(); }, 1},
      {"pin", [&] { return store->SetPinned(ctx, a, true).has_value(); }, 1},
      {"use", [&] { return store->RecordUsage(ctx, a).has_value(); }, 1},
      {"type", [&] { return store->UpdateEntryType(ctx, b, "code").has_value(); }, 1},
      {"same type", [&] { return store->UpdateEntryType(ctx, b, "code").has_value(); }, 0},
      {"to secret", [&] { return store->UpdateEntryType(ctx, a, "secret").has_value(); }, 1},
      {"import", [&] { return store->ImportRawEntry(ctx, imported).has_value(); }, 1},
      {"import batch",
       [&] {
         auto batch = store->BeginImportBatch(ctx);
         return batch && (*batch)->ImportRawEntry(batched) && (*batch)->Commit();
       },
       1},
      {"empty import batch",
       [&] {
         auto batch = store->BeginImportBatch(ctx);
         return batch && (*batch)->Commit();
       },
       0},
      {"retention removing nothing",
       [&] { return store->DeleteExpired(ctx, base::nowUtc()).has_value(); }, 0},
      {"retention",
       [&] {
         raw->exec("UPDATE clipboard_entries SET expires_at = '2001-01-01' WHERE id = '" + b + "'");
         return store->DeleteExpired(ctx, base::nowUtc()) == 1;
       },
       1},
      {"delete", [&] { return store->DeleteEntry(ctx, "imported").has_value(); }, 1},
  };
  for (const Step& step : steps) {
    std::int64_t was = store->ChangeCount();
    step.write();
    EXPECT_EQ(store->ChangeCount() - was, step.change) << step.name;
  }
}

}  // namespace
}  // namespace brindlemoor::testing
