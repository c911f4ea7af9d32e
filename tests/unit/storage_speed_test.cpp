// The indexed lists and the trigram search against the plain statements they replace: on a
// randomized vault (pinned, secret, NULL titles, non-ASCII and invalid UTF-8, "%" and "_", rows on
// the edges of day windows in several zones) every list and search of the store returns exactly
// the rows, in the order, of the plain statement run on the same file. Ties in the order (equal
// pin flag and created_at) have no defined order in either, so both sides list them by id.

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <variant>

#include "base/text.h"
#include "storage_fixture.h"
#include "support/scoped_env.h"

namespace brindlemoor::testing {
namespace {

// The plain statements, verbatim: the oracle.
#define ORACLE_BASE                                                                     \
  "SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, "       \
  "usage_count, COALESCE(last_used_at,'') FROM clipboard_entries WHERE (expires_at IS " \
  "NULL OR expires_at > CURRENT_TIMESTAMP)"
#define ORACLE_WINDOW \
  " AND (is_pinned = 1 OR type = 'secret' OR (created_at >= ? AND created_at <= ?))"
#define ORACLE_SEARCH                                                                    \
  " AND ( (type = 'secret' AND title LIKE ?) OR (type != 'secret' AND (title LIKE ? OR " \
  "content_preview LIKE ? OR content_full LIKE ?)) )"
#define ORACLE_TYPE " AND type = ?"
#define ORACLE_ORDER " ORDER BY is_pinned DESC, created_at DESC"

using Param = std::variant<std::string, std::int64_t>;

// Ids in result order, or the statement's error message.
struct Outcome {
  std::vector<std::string> ids;
  std::optional<std::string> error;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  if (o.error) return out << "error: " << *o.error;
  out << o.ids.size() << " rows:";
  for (const auto& id : o.ids) out << " " << id;
  return out;
}

Outcome runOracle(const fs::path& path, const std::string& sql, const std::vector<Param>& params) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  Outcome out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    out.error = sqlite3_errmsg(db);
  } else {
    for (size_t i = 0; i < params.size(); ++i) {
      if (const auto* text = std::get_if<std::string>(&params[i])) {
        sqlite3_bind_text(stmt, int(i + 1), text->data(), int(text->size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int64(stmt, int(i + 1), std::get<std::int64_t>(params[i]));
      }
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      out.ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    if (rc != SQLITE_DONE) out.error = sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

Outcome outcomeOf(const base::Result<std::vector<storage::Entry>>& listed) {
  Outcome out;
  if (!listed) {
    out.error = listed.error().message();
    return out;
  }
  for (const auto& e : *listed) out.ids.push_back(e.ID);
  return out;
}

struct Window {
  std::string zone;
  base::Time start, end;
};

// A day window as the service builds it (the day before and the day), or the whole range of a
// search across all days, in the zone `zone`.
Window dayWindow(const std::string& zone, unsigned day) {
  ScopedEnv tz("TZ", zone);
  base::Time start = base::localTimeAt(2025, 3, day - 1, 0, 0, 0, 0);
  base::Time end = base::localTimeAt(2025, 3, day, 23, 59, 59, 999999999);
  return {zone, start, end};
}
Window wholeRange(const std::string& zone) {
  ScopedEnv tz("TZ", zone);
  return {zone, base::localTimeAt(2000, 1, 1, 0, 0, 0, 0),
          base::localTimeAt(2100, 1, 1, 0, 0, 0, 0)};
}

const char* const kFragments[] = {"alpha",
                                  "Beta",
                                  "GAMMA",
                                  "needle",
                                  "50%",
                                  "a_c",
                                  "abc",
                                  "ABC",
                                  "x",
                                  "\xc3\xa4",
                                  "\xc3\x84",
                                  "caf\xc3\xa9",
                                  "\xe6\x97\xa5\xe6\x9c\xac",
                                  "\xf0\x9f\x98\x80",
                                  "%",
                                  "_",
                                  " ",
                                  "\"q\"",
                                  "select * from t;",
                                  "https://example.com/a_b?x=1%20y",
                                  "{\"k\": [1, 2]}",
                                  "git commit -m",
                                  "\xff\xfe",
                                  "\x80z",
                                  "\x80\x81\x82q",
                                  "needles and pins",
                                  "ab",
                                  "\t\n",
                                  "HeLLo"};
const char* const kTypes[] = {"text", "secret", "image", "code", "sql",
                              "json", "url",    "cmd",   "mfa"};

class SpeedDifferentialTest : public StoreTest {
 protected:
  std::mt19937 rng{20250306};

  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

  std::string text(size_t maxFragments) {
    std::string out;
    for (size_t n = 1 + pick(maxFragments); n > 0; --n) {
      out += kFragments[pick(std::size(kFragments))];
    }
    return out;
  }

  // created_at texts: the window bounds themselves, UTC readings of the bounds' clocks and a
  // nanosecond either side, random times of the month, times outside the whole range, a few
  // other forms and plenty of ties.
  std::vector<std::string> createdAtPool() {
    std::vector<std::string> pool;
    for (const Window& w : windows) {
      for (const base::Time& bound : {w.start, w.end}) {
        pool.push_back(base::formatStored(bound));
        auto clock = bound.instant + std::chrono::seconds(bound.offsetSeconds);
        for (auto delta : {-1, 0, 1}) {
          pool.push_back(
              base::formatStored(base::utcTime(clock + std::chrono::nanoseconds(delta))));
        }
      }
    }
    for (int i = 0; i < 60; ++i) {
      pool.push_back(base::formatStored(utcAt(2025, 3, 1 + pick(9), pick(24), pick(60), pick(60),
                                              chance(50) ? 0 : long(pick(1000000000)))));
    }
    pool.insert(pool.end(), {"1999-12-31 23:59:59 +0000 UTC", "2101-01-01 00:00:00 +0000 UTC",
                             "2025-03-06T10:00:00Z", "2025-03-06", "garbage"});
    return pool;
  }

  // Rows go in through plain SQL, as another program would write them: the triggers must keep
  // the trigram table right for every writer.
  void fillVault(int count) {
    std::vector<std::string> pool = createdAtPool();
    raw->exec("BEGIN");
    for (int i = 0; i < count; ++i) {
      std::string type = kTypes[pick(std::size(kTypes))];
      std::string content = type == "image" ? "/images/" + text(2) + ".png" : text(10);
      std::string preview = type == "secret"  ? "********"
                            : type == "image" ? "[image]"
                                              : base::makePreview(content);
      // A secret keeps no content; one written by a careless program might.
      if (type == "secret" && !chance(10)) content.clear();
      std::string title = chance(30) ? "NULL" : chance(30) ? "''" : quoted(text(3));
      std::string pinned = chance(10) ? "1" : chance(2) ? "2" : "0";
      std::string expires = chance(90)   ? "NULL"
                            : chance(50) ? "'2000-01-01 00:00:00'"
                                         : "'2999-01-01 00:00:00'";
      raw->exec(
          "INSERT INTO clipboard_entries (id, content_preview, content_full, type, hash, "
          "title, created_at, expires_at, is_pinned) VALUES ('e" +
          std::to_string(i) + "', " + quoted(preview) + ", " + quoted(content) + ", '" + type +
          "', 'h', " + title + ", " + quoted(pool[pick(pool.size())]) + ", " + expires + ", " +
          pinned + ")");
    }
    raw->exec("COMMIT");
  }

  static std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
      if (c == '\'') out += '\'';
      out += c;
    }
    return out + "'";
  }

  // Substrings of stored texts (cut at random bytes, so partial UTF-8 too), with ASCII case
  // flipped, wildcards put in, and fixed cases: wildcards only, one and two characters,
  // non-ASCII case, quotes, a NUL, texts that match nothing.
  std::vector<std::string> queries(int count) {
    std::vector<std::string> out = {"%",
                                    "_",
                                    "%%",
                                    "__",
                                    "%_%",
                                    "a",
                                    "ab",
                                    "\xc3\x84",
                                    "\xc3\xa4",
                                    "50%",
                                    "a_c",
                                    "\"",
                                    "needle",
                                    "NEEDLE",
                                    "zzzqqq",
                                    "\xe6\x97\xa5\xe6\x9c\xac",
                                    "ab%c",
                                    "n_e_e_d_l_e",
                                    "select * from",
                                    std::string("ab\0cd", 5),
                                    "\xff\xfe",
                                    "\x80z",
                                    "a\"b\"c",
                                    "***",
                                    "[image]",
                                    "images"};
    auto texts = raw->column(
        "SELECT content_full FROM clipboard_entries WHERE length(content_full) > 3 UNION ALL "
        "SELECT title FROM clipboard_entries WHERE length(title) > 3");
    while (static_cast<int>(out.size()) < count) {
      const std::string& source = texts[pick(texts.size())];
      size_t from = pick(source.size());
      std::string q = source.substr(from, 1 + pick(14));
      for (char& c : q) {
        if (std::isalpha(static_cast<unsigned char>(c)) && chance(30)) c ^= 0x20;
      }
      if (chance(15) && !q.empty()) q[pick(q.size())] = '_';
      if (chance(15)) q.insert(pick(q.size() + 1), "%");
      out.push_back(q);
    }
    return out;
  }

  // Every list and search of the store against its plain statement.
  void expectSameAsPlainStatements(int searchCount) {
    auto keys = tieKeys();
    auto normalize = [&](Outcome o) {
      // Equal (is_pinned, created_at) runs are listed by id on both sides.
      for (size_t i = 0; i < o.ids.size();) {
        size_t j = i + 1;
        while (j < o.ids.size() && keys[o.ids[j]] == keys[o.ids[i]]) ++j;
        std::sort(o.ids.begin() + i, o.ids.begin() + j);
        i = j;
      }
      return o;
    };
    const std::vector<std::string> types = {"", "text", "secret", "code", "bogus"};
    for (const std::string& type : types) {
      bool filtered = storage::sqlite::isValidType(type);
      for (int limit : {0, 1, 5, 100, 5000}) {
        std::vector<Param> params;
        if (filtered) params.emplace_back(type);
        params.emplace_back(std::int64_t{limit > 0 ? limit : 20});
        Outcome want = runOracle(dbPath,
                                 filtered ? ORACLE_BASE ORACLE_TYPE ORACLE_ORDER " LIMIT ?"
                                          : ORACLE_BASE ORACLE_ORDER " LIMIT ?",
                                 params);
        // A limit cuts through a run of ties anywhere: compare the rows before the last run.
        Outcome got = outcomeOf(store->ListEntries(ctx, limit, type));
        EXPECT_EQ(normalize(dropLastTieRun(got, keys)), normalize(dropLastTieRun(want, keys)))
            << "ListEntries " << limit << " " << type;
        EXPECT_EQ(got.ids.size(), want.ids.size());
      }
      for (const Window& w : windows) {
        std::vector<Param> params = {base::formatStored(w.start), base::formatStored(w.end)};
        if (filtered) params.emplace_back(type);
        Outcome want = runOracle(dbPath,
                                 filtered ? ORACLE_BASE ORACLE_WINDOW ORACLE_TYPE ORACLE_ORDER
                                          : ORACLE_BASE ORACLE_WINDOW ORACLE_ORDER,
                                 params);
        EXPECT_EQ(normalize(outcomeOf(store->ListEntriesByDate(ctx, w.start, w.end, type))),
                  normalize(want))
            << "ListEntriesByDate " << params.size() << " " << w.zone << " "
            << base::formatStored(w.start) << " " << type;
      }
    }
    for (const std::string& q : queries(searchCount)) {
      const Window& w = windows[pick(windows.size())];
      const std::string& type = types[pick(types.size())];
      std::string pattern = "%" + q + "%";
      std::vector<Param> params = {base::formatStored(w.start),
                                   base::formatStored(w.end),
                                   pattern,
                                   pattern,
                                   pattern,
                                   pattern};
      if (storage::sqlite::isValidType(type)) params.emplace_back(type);
      Outcome want =
          runOracle(dbPath,
                    storage::sqlite::isValidType(type)
                        ? ORACLE_BASE ORACLE_WINDOW ORACLE_SEARCH ORACLE_TYPE ORACLE_ORDER
                        : ORACLE_BASE ORACLE_WINDOW ORACLE_SEARCH ORACLE_ORDER,
                    params);
      EXPECT_EQ(normalize(outcomeOf(store->SearchEntriesByDate(ctx, q, w.start, w.end, type))),
                normalize(want))
          << "SearchEntriesByDate [" << q << "] " << w.zone << " " << base::formatStored(w.start)
          << " type " << type;
    }
  }

  std::map<std::string, std::pair<std::string, std::string>> tieKeys() {
    std::map<std::string, std::pair<std::string, std::string>> keys;
    auto rows = raw->column(
        "SELECT id || char(1) || is_pinned || char(1) || created_at FROM "
        "clipboard_entries");
    for (const std::string& row : rows) {
      size_t a = row.find('\1');
      size_t b = row.find('\1', a + 1);
      keys[row.substr(0, a)] = {row.substr(a + 1, b - a - 1), row.substr(b + 1)};
    }
    return keys;
  }

  static Outcome dropLastTieRun(Outcome o,
                                std::map<std::string, std::pair<std::string, std::string>>& keys) {
    if (o.error || o.ids.empty()) return o;
    auto last = keys[o.ids.back()];
    while (!o.ids.empty() && keys[o.ids.back()] == last) o.ids.pop_back();
    return o;
  }

  void SetUp() override {
    StoreTest::SetUp();
    for (const char* zone : {"UTC", "Asia/Tokyo", "America/Los_Angeles"}) {
      windows.push_back(wholeRange(zone));
      for (unsigned day : {5u, 6u, 7u}) windows.push_back(dayWindow(zone, day));
    }
  }

  std::vector<Window> windows;
};

TEST_F(SpeedDifferentialTest, ListsAndSearchesMatchThePlainStatements) {
  fillVault(700);
  expectSameAsPlainStatements(300);

  // The store's own writes (edits, retyping to secret, pins, deletes) and another program's
  // plain updates keep the trigram table in step.
  auto ids = raw->column("SELECT id FROM clipboard_entries WHERE type NOT IN ('secret', 'image')");
  for (size_t i = 0; i < ids.size(); i += 7) {
    switch (i % 5) {
      case 0:
        ASSERT_TRUE(store->UpdateEntryContent(ctx, ids[i], text(6)));
        break;
      case 1:
        ASSERT_TRUE(store->UpdateEntryTitle(ctx, ids[i], text(2)));
        break;
      case 2:
        ASSERT_TRUE(store->UpdateEntryType(ctx, ids[i], "secret"));
        break;
      case 3:
        ASSERT_TRUE(store->SetPinned(ctx, ids[i], true));
        break;
      default:
        ASSERT_TRUE(store->DeleteEntry(ctx, ids[i]));
        break;
    }
  }
  raw->exec(
      "UPDATE clipboard_entries SET content_full = 'rewritten needle ' || id WHERE "
      "rowid % 11 = 0 AND type != 'secret'");
  raw->exec("UPDATE clipboard_entries SET title = NULL WHERE rowid % 13 = 0");
  raw->exec("DELETE FROM clipboard_entries WHERE rowid % 17 = 0");
  expectSameAsPlainStatements(300);
}

// A trigram table that is missing, or whose data is damaged, is never trusted: the first is
// rebuilt on open, the second is noticed by the first search, which still answers right.
TEST_F(SpeedDifferentialTest, MissingOrDamagedTrigramTableIsRebuiltFromTheEntries) {
  fillVault(300);
  ASSERT_TRUE(store->Close());
  raw->exec("DROP TABLE clipboard_entries_trigram");
  // Written while the table is gone (the triggers would fail, so they go too).
  raw->exec("DROP TRIGGER clipboard_entries_trigram_ai");
  raw->exec(
      "INSERT INTO clipboard_entries (id, content_preview, content_full, type, hash, "
      "created_at) VALUES ('late', 'late needle', 'late needle', 'text', 'h', "
      "'2025-03-06 12:00:00 +0000 UTC')");
  auto reopened = storage::sqlite::Store::Open(dbPath.string());
  ASSERT_TRUE(reopened) << reopened.error().message();
  store = std::move(*reopened);
  expectSameAsPlainStatements(100);
  EXPECT_EQ(raw->count("SELECT count(*) FROM clipboard_entries_trigram_docsize"),
            raw->count("SELECT count(*) FROM clipboard_entries"));

  LogCapture log;
  raw->exec("DELETE FROM clipboard_entries_trigram_data WHERE id > 10");
  Window all = wholeRange("UTC");
  std::string pattern = "%late needle%";
  Outcome want = runOracle(dbPath, ORACLE_BASE ORACLE_WINDOW ORACLE_SEARCH ORACLE_ORDER,
                           {base::formatStored(all.start), base::formatStored(all.end), pattern,
                            pattern, pattern, pattern});
  ASSERT_FALSE(want.ids.empty());
  auto got = outcomeOf(store->SearchEntriesByDate(ctx, "late needle", all.start, all.end, ""));
  std::sort(got.ids.begin(), got.ids.end());
  std::sort(want.ids.begin(), want.ids.end());
  EXPECT_EQ(got, want);
  store->WaitForIndexBuild();
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].starts_with("[storage] search index damaged, rebuilding it: ")) << lines[0];
  expectSameAsPlainStatements(100);
}

// The objects the store adds, as a program that knows only the plain schema would see them.
constexpr const char* kAddedObjects =
    "SELECT name FROM sqlite_master WHERE name IN ('clipboard_entries_pinned_created', "
    "'clipboard_entries_type_pinned_created', 'clipboard_entries_trigram', "
    "'clipboard_entries_search_state', 'clipboard_entries_trigram_ai', "
    "'clipboard_entries_trigram_ad', 'clipboard_entries_trigram_au', "
    "'clipboard_entries_fts_entry_id') ORDER BY name";
const std::vector<std::string> kAllAddedObjects = {"clipboard_entries_fts_entry_id",
                                                   "clipboard_entries_pinned_created",
                                                   "clipboard_entries_search_state",
                                                   "clipboard_entries_trigram",
                                                   "clipboard_entries_trigram_ad",
                                                   "clipboard_entries_trigram_ai",
                                                   "clipboard_entries_trigram_au",
                                                   "clipboard_entries_type_pinned_created"};

// The file of a program that knows only the plain schema: the store's file without the added
// objects.
void dropAddedObjects(RawDb& db) {
  db.exec(
      "DROP INDEX clipboard_entries_pinned_created; DROP INDEX "
      "clipboard_entries_type_pinned_created; DROP INDEX clipboard_entries_fts_entry_id; DROP "
      "TRIGGER clipboard_entries_trigram_ai; DROP "
      "TRIGGER clipboard_entries_trigram_ad; DROP TRIGGER clipboard_entries_trigram_au; DROP TABLE "
      "clipboard_entries_trigram; DROP TABLE clipboard_entries_search_state;");
}

// A file with the added objects in the hands of a program that knows only the plain schema: its
// writes and reads (the plain statements) all work, and the store, opened again, finds those
// writes without rebuilding anything.
TEST_F(SpeedDifferentialTest, FileWithAddedObjectsWorksForAPlainProgram) {
  fillVault(200);
  ASSERT_TRUE(store->Close());
  store.reset();
  {
    RawDb old(dbPath);
    for (const char* sql :
         {"INSERT INTO clipboard_entries (id, content_preview, content_full, encrypted_data, "
          "encrypted_data_key, nonce, key_nonce, type, hash, title, created_at, is_pinned) "
          "VALUES ('old-1', 'kiwi', 'kiwifruit salad', NULL, NULL, NULL, NULL, 'text', 'h', "
          "'', '2025-03-06 08:00:00 +0000 UTC', 0)",
          "INSERT INTO entry_tags (entry_id, tag_id) VALUES ('old-1', 'text')",
          "INSERT INTO clipboard_entries_fts (entry_id, content_full, title) VALUES ('old-1', "
          "'kiwifruit salad', '')",
          "UPDATE clipboard_entries SET title='mango lassi' WHERE id='e3'",
          "UPDATE clipboard_entries_fts SET title='mango lassi' WHERE entry_id='e3'",
          "UPDATE clipboard_entries SET content_full='papaya', content_preview='papaya' WHERE "
          "id='e4' AND type != 'secret'",
          "DELETE FROM clipboard_entries_fts WHERE entry_id='e5'",
          "DELETE FROM clipboard_entries WHERE id='e5'",
          "UPDATE clipboard_entries SET is_pinned=1 WHERE id='e6'"}) {
      old.exec(sql);
    }
    EXPECT_EQ(
        old.count("SELECT count(*) FROM (" ORACLE_BASE ORACLE_WINDOW ORACLE_SEARCH ORACLE_ORDER ")",
                  {"2000-01-01 00:00:00 +0000 UTC", "2100-01-01 00:00:00 +0000 UTC", "%kiwi%",
                   "%kiwi%", "%kiwi%", "%kiwi%"}),
        1);
  }
  LogCapture log;
  auto reopened = storage::sqlite::Store::Open(dbPath.string());
  ASSERT_TRUE(reopened) << reopened.error().message();
  store = std::move(*reopened);
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
  Window all = wholeRange("UTC");
  EXPECT_EQ(outcomeOf(store->SearchEntriesByDate(ctx, "kiwifruit", all.start, all.end, "")).ids,
            std::vector<std::string>{"old-1"});
  EXPECT_EQ(outcomeOf(store->SearchEntriesByDate(ctx, "mango lassi", all.start, all.end, "")).ids,
            std::vector<std::string>{"e3"});
  expectSameAsPlainStatements(100);
}

// A file of a program that knows only the plain schema gains the objects on open: at once and
// silently when it is small, in the background with progress in the log when it is large. The
// store answers right before, during and after the build; a build cut short by Close resumes on
// the next open.
TEST_F(SpeedDifferentialTest, PlainFileGainsTheObjectsOnOpen) {
  fillVault(300);
  ASSERT_TRUE(store->Close());
  dropAddedObjects(*raw);
  ASSERT_TRUE(raw->column(kAddedObjects).empty());
  {
    LogCapture log;
    auto reopened = storage::sqlite::Store::Open(dbPath.string());
    ASSERT_TRUE(reopened) << reopened.error().message();
    store = std::move(*reopened);
    EXPECT_EQ(raw->column(kAddedObjects), kAllAddedObjects);
    EXPECT_TRUE(log.lines().empty());
    expectSameAsPlainStatements(60);
    ASSERT_TRUE(store->Close());
  }

  dropAddedObjects(*raw);
  raw->exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 7000) "
      "INSERT INTO clipboard_entries (id, content_preview, content_full, type, hash, title, "
      "created_at) SELECT 'bulk' || i, 'bulk ' || i, 'bulk entry number ' || i, 'text', 'h', '', "
      "'2025-03-06 ' || printf('%02d:%02d:%02d', i / 3600, i / 60 % 60, i % 60) || ' +0000 UTC' "
      "FROM n");
  {
    // Closed at once: the build stops and leaves an incomplete table behind.
    auto reopened = storage::sqlite::Store::Open(dbPath.string());
    ASSERT_TRUE(reopened) << reopened.error().message();
    Window all = wholeRange("UTC");
    EXPECT_EQ(
        outcomeOf((*reopened)->SearchEntriesByDate(ctx, "number 6543", all.start, all.end, "")).ids,
        std::vector<std::string>{"bulk6543"});
    ASSERT_TRUE((*reopened)->Close());
  }
  // On a loaded machine the build can still end before the close; the table is then left as a
  // build cut short would have left it (not marked complete), so the resume below always runs.
  raw->exec("UPDATE clipboard_entries_search_state SET complete = 0");
  LogCapture log;
  auto reopened = storage::sqlite::Store::Open(dbPath.string());
  ASSERT_TRUE(reopened) << reopened.error().message();
  store = std::move(*reopened);
  store->WaitForIndexBuild();
  EXPECT_EQ(raw->column(kAddedObjects), kAllAddedObjects);
  EXPECT_EQ(raw->text("SELECT complete FROM clipboard_entries_search_state"), "1");
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[storage] search index ready");
  for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("[storage] ")) << line;
  expectSameAsPlainStatements(60);
}

// Edits and deletes find an entry's full-text rows through the index on the table's content rows:
// every row of the entry, however many there are, and no other.
TEST_F(SpeedDifferentialTest, EditsReachEveryFullTextRowOfTheEntryOnly) {
  auto made = store->CreateManualEntry(ctx, "first words", "first", "text");
  auto kept = store->CreateManualEntry(ctx, "other words", "other", "text");
  ASSERT_TRUE(made && kept);
  std::string id = made->ID;
  std::string other = kept->ID;
  raw->exec("INSERT INTO clipboard_entries_fts (entry_id, content_full, title) SELECT entry_id, "
            "content_full, title FROM clipboard_entries_fts WHERE entry_id = '" + id + "'");
  const std::string rowsOf = "SELECT count(*) FROM clipboard_entries_fts WHERE entry_id = ?";
  ASSERT_EQ(raw->count(rowsOf, {id}), 2);

  ASSERT_TRUE(store->UpdateEntryTitle(ctx, id, "renamed twice"));
  ASSERT_TRUE(store->UpdateEntryContent(ctx, id, "new words"));
  EXPECT_EQ(raw->count("SELECT count(*) FROM clipboard_entries_fts WHERE entry_id = ? AND title = "
                       "'renamed twice' AND content_full = 'new words'",
                       {id}),
            2);
  EXPECT_EQ(raw->count("SELECT count(*) FROM clipboard_entries_fts WHERE entry_id = ? AND title = "
                       "'other' AND content_full = 'other words'",
                       {other}),
            1);
  ASSERT_TRUE(store->DeleteEntry(ctx, id));
  EXPECT_EQ(raw->count(rowsOf, {id}), 0);
  EXPECT_EQ(raw->count(rowsOf, {other}), 1);
}

// A large file that never tracked its tag links (a program that knew only the plain schema)
// opens without linking every entry first: the tracking starts at once and the entries already
// there are linked in the background, resuming after a close cut it short. Meanwhile the page is
// told how far the index build has come, ending with "not building".
TEST_F(SpeedDifferentialTest, LargeUntrackedFileIsLinkedInTheBackground) {
  ASSERT_TRUE(store->Close());
  dropAddedObjects(*raw);
  raw->exec(
      "DROP TRIGGER entry_tags_backfill_pending_insert; DROP TRIGGER "
      "entry_tags_backfill_pending_retype; DROP TRIGGER entry_tags_backfill_pending_unlink; DROP "
      "TRIGGER entry_tags_backfill_pending_relink; DROP TABLE entry_tags_backfill_pending; "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9000) "
      "INSERT INTO clipboard_entries (id, content_preview, content_full, type, hash, title, "
      "created_at) SELECT 'old' || i, 'old ' || i, 'old entry ' || i, CASE WHEN i % 3 = 0 THEN "
      "'code' ELSE 'text' END, 'h', '', '2025-03-06 ' || printf('%02d:%02d:%02d', i / 3600, "
      "i / 60 % 60, i % 60) || ' +0000 UTC' FROM n");
  const std::string unlinked =
      "SELECT count(*) FROM clipboard_entries WHERE id NOT IN (SELECT entry_id FROM entry_tags)";
  ASSERT_EQ(raw->count(unlinked), 9000);
  {
    auto reopened = storage::sqlite::Store::Open(dbPath.string());
    ASSERT_TRUE(reopened) << reopened.error().message();
    ASSERT_TRUE((*reopened)->Close());
  }
  // Left as a build cut short after 4000 entries leaves it, however far this one got.
  raw->exec(
      "CREATE TABLE IF NOT EXISTS entry_tags_backfill_owed (id INTEGER PRIMARY KEY CHECK(id = 1), "
      "next_rowid INTEGER NOT NULL); INSERT OR REPLACE INTO entry_tags_backfill_owed VALUES (1, "
      "4000); UPDATE clipboard_entries_search_state SET complete = 0");
  raw->exec(
      "DELETE FROM entry_tags WHERE entry_id IN (SELECT id FROM clipboard_entries WHERE rowid > "
      "4000); INSERT OR IGNORE INTO entry_tags SELECT id, type FROM clipboard_entries WHERE rowid "
      "<= 4000");
  raw->exec("DELETE FROM entry_tags_backfill_pending");

  std::vector<storage::sqlite::IndexBuildState> seen;
  std::mutex seenMu;
  LogCapture log;
  auto reopened = storage::sqlite::Store::Open(dbPath.string());
  ASSERT_TRUE(reopened) << reopened.error().message();
  store = std::move(*reopened);
  auto watch = store->WatchIndexBuild([&](const storage::sqlite::IndexBuildState& state) {
    std::lock_guard lock(seenMu);
    seen.push_back(state);
  });
  store->WaitForIndexBuild();
  EXPECT_EQ(raw->count(unlinked), 0);
  EXPECT_EQ(raw->count("SELECT count(*) FROM entry_tags WHERE entry_id = 'old9' AND tag_id = 'code'"), 1);
  EXPECT_FALSE(raw->text("SELECT name FROM sqlite_master WHERE name = 'entry_tags_backfill_owed'"));
  EXPECT_EQ(log.lines().back(), "[storage] tag links ready");

  std::lock_guard lock(seenMu);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), storage::sqlite::IndexBuildState{});
  for (size_t i = 1; i < seen.size(); ++i) {
    if (seen[i].building && seen[i - 1].building) {
      EXPECT_GE(seen[i].percent, seen[i - 1].percent);
    }
  }
  EXPECT_TRUE(std::ranges::any_of(seen, [](const auto& s) { return s.building; }));
  expectSameAsPlainStatements(60);
}

// A search text of 100 kB, or of wildcards only, gets the answer LIKE would give if it took
// patterns that long (SQLite refuses any over 50,000 bytes). The plain statement states that
// answer where a run of "%" (which matches as one "%" does) shortens the pattern enough; the two
// texts that stay long can only match the one entry of 200,000 characters.
TEST_F(SpeedDifferentialTest, HugeAndWildcardOnlyTextsAnswerAsLikeWould) {
  fillVault(100);
  std::string huge(100 * 1024, 'a');
  raw->exec(
      "INSERT INTO clipboard_entries (id, content_preview, content_full, type, hash, "
      "created_at) VALUES ('huge', 'a', '" +
      huge + huge + "', 'text', 'h', '2025-03-06 12:00:00 +0000 UTC')");
  Window all = wholeRange("UTC");
  const std::string manyWildcards = std::string(30000, '%') + "aaa" + std::string(30000, '%');
  struct Case {
    std::string query;
    std::optional<std::vector<std::string>> ids;  // nothing: what the plain statement gives
  };
  for (const Case& c : std::vector<Case>{
           {huge, std::vector<std::string>{"huge"}},
           {std::string(100 * 1024, '_'), std::vector<std::string>{"huge"}},
           {std::string(100 * 1024, '%'), std::nullopt},
           {manyWildcards, std::nullopt},
           {std::string(30000, '%') + "aaa" + std::string(20000, '_'), std::nullopt},
       }) {
    ASSERT_GT(c.query.size() + 2, 50000u) << "the case must be over LIKE's limit";
    Outcome got = outcomeOf(store->SearchEntriesByDate(ctx, c.query, all.start, all.end, ""));
    Outcome want;
    if (c.ids) {
      want.ids = *c.ids;
    } else {
      std::string pattern = "%" + c.query + "%";
      pattern.erase(std::unique(pattern.begin(), pattern.end(),
                                [](char a, char b) { return a == '%' && b == '%'; }),
                    pattern.end());
      want = runOracle(dbPath, ORACLE_BASE ORACLE_WINDOW ORACLE_SEARCH ORACLE_ORDER,
                       {base::formatStored(all.start), base::formatStored(all.end), pattern,
                        pattern, pattern, pattern});
      ASSERT_FALSE(want.error) << *want.error;
    }
    std::sort(got.ids.begin(), got.ids.end());
    std::sort(want.ids.begin(), want.ids.end());
    EXPECT_EQ(got, want) << c.query.substr(0, 10) << " " << c.query.size();
  }
}

}  // namespace
}  // namespace brindlemoor::testing
