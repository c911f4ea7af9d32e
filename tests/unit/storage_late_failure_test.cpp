// The all-or-nothing writes failing late: the entry row is in when the tag link or the full-text
// insert (the last statement) is refused by a trigger the test adds. Nothing of the new entry
// may remain, what was there before stays as it was, and the store works on afterwards.

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "storage_fixture.h"
#include "storage_old_vault.h"

namespace brindlemoor::testing {
namespace {

using storage::sqlite::Store;

constexpr const char* kRefusal = "refused by the test";

struct LateStep {
  const char* name;
  const char* refuse;  // makes this step of every new entry fail
  friend void PrintTo(const LateStep& step, std::ostream* out) { *out << step.name; }
};

const LateStep kLateSteps[] = {
    {"TagLink",
     "CREATE TRIGGER refuse BEFORE INSERT ON entry_tags "
     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"},
    // A virtual table takes no trigger: a plain table of the same name stands in for it.
    {"FullText",
     "DROP TABLE clipboard_entries_fts;"
     "CREATE TABLE clipboard_entries_fts (entry_id, content_full, title);"
     "CREATE TRIGGER refuse BEFORE INSERT ON clipboard_entries_fts "
     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"},
};

struct AtomicWrite {
  const char* name;
  std::function<base::Status(Store&)> run;
  friend void PrintTo(const AtomicWrite& write, std::ostream* out) { *out << write.name; }
};

storage::ExportRawEntry imported(std::string type) {
  storage::ExportRawEntry row;
  row.Type = std::move(type);
  row.Title = "imported title";
  row.CreatedAt = utcAt(2024, 5, 6, 7, 8, 9);
  if (row.Type == "secret") {
    row.EncryptedData = {1, 2, 3};
    row.EncryptedDataKey = {4, 5, 6};
    row.DataNonce = {7, 8};
    row.KeyNonce = {9, 10};
  } else {
    row.ContentFull = "imported text";
  }
  row.Hash = hashing::SHA256String("imported " + row.Type);
  return row;
}

base::Status asStatus(const base::Result<storage::Entry>& made) {
  if (!made) return base::fail(made.error());
  return {};
}

const std::vector<AtomicWrite>& atomicWrites() {
  static const std::vector<AtomicWrite> writes = {
      {"SaveText",
       [](Store& s) {
         return s.Save({}, {"captured text", "text", ""}, "hash-text", utcAt(2025, 1, 2, 3, 4, 5));
       }},
      {"SaveSecret",
       [](Store& s) {
         return s.Save({}, {"captured secret", "secret", "a title"}, "hash-secret",
                       utcAt(2025, 1, 2, 3, 4, 5));
       }},
      {"ManualCode",
       [](Store& s) { return asStatus(s.CreateManualEntry({}, "x = 1", "t", "code")); }},
      {"ManualSecret",
       [](Store& s) { return asStatus(s.CreateManualEntry({}, "pin 1234", "t", "secret")); }},
      {"ImportText", [](Store& s) { return s.ImportRawEntry({}, imported("text")); }},
      {"ImportSecret", [](Store& s) { return s.ImportRawEntry({}, imported("secret")); }},
  };
  return writes;
}

class LateFailure : public StoreTest,
                    public ::testing::WithParamInterface<std::tuple<LateStep, AtomicWrite>> {
 protected:
  // Everything a write could leave behind, as text.
  std::vector<std::string> snapshot() {
    std::vector<std::string> rows = raw->column(
        "SELECT id || '|' || type || '|' || IFNULL(content_full, '') || '|' || IFNULL(title, '') "
        "FROM clipboard_entries ORDER BY id");
    for (auto& link : raw->column(
             "SELECT entry_id || '>' || tag_id FROM entry_tags ORDER BY entry_id, tag_id")) {
      rows.push_back(std::move(link));
    }
    for (auto& text : raw->column(
             "SELECT entry_id || ':' || IFNULL(content_full, '') FROM clipboard_entries_fts "
             "ORDER BY entry_id")) {
      rows.push_back(std::move(text));
    }
    return rows;
  }
};

TEST_P(LateFailure, LeavesNothingOfTheEntry) {
  const auto& [step, write] = GetParam();
  save("kept from before", "text", utcAt(2024, 1, 1, 0, 0, 0));
  save("kept secret", "secret", utcAt(2024, 1, 1, 0, 0, 1));
  raw->exec(step.refuse);
  const std::vector<std::string> before = snapshot();
  const std::int64_t fullTextBefore = ftsCount();
  ASSERT_EQ(entryCount(), 2);

  base::Status failed = write.run(*store);
  ASSERT_FALSE(failed.has_value()) << "the refused write reported success";
  EXPECT_EQ(failed.error().message(), kRefusal);
  EXPECT_EQ(snapshot(), before);

  // No transaction was left open: the same write goes through once the step is allowed again.
  raw->exec("DROP TRIGGER refuse");
  base::Status retried = write.run(*store);
  ASSERT_TRUE(retried.has_value()) << retried.error().message();
  EXPECT_EQ(entryCount(), 3);
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM entry_tags"), 3);
  EXPECT_EQ(ftsCount(), fullTextBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(Writes, LateFailure,
                         ::testing::Combine(::testing::ValuesIn(kLateSteps),
                                            ::testing::ValuesIn(atomicWrites())),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// The rebuild of the oldest table form failing after the old table is dropped: a view that reads
// the entries table makes the rename of the new table fail. The whole rebuild is undone, and the
// file keeps its old table, rows, links and indexes.
TEST(LateFailureOfTheRebuild, LeavesTheOldTable) {
  TempDir dir;
  const fs::path path = dir.path() / "Brindlemoor.db";
  RawDb db(path);
  db.exec(kOldestFormVault);
  db.exec("CREATE VIEW pinned_entries AS SELECT id FROM clipboard_entries WHERE is_pinned = 1");
  const std::string definition = entriesTableDefinition(db);
  const std::vector<std::string> rows = db.column(kEntriesDump);
  const std::vector<std::string> schema =
      db.column("SELECT type || ' ' || name FROM sqlite_master ORDER BY name");

  auto opened = Store::Open(path.string());
  ASSERT_FALSE(opened.has_value()) << "the failed rebuild reported success";
  EXPECT_EQ(opened.error().message(),
            "error in view pinned_entries: no such table: main.clipboard_entries");
  EXPECT_EQ(entriesTableDefinition(db), definition);
  EXPECT_EQ(db.column(kEntriesDump), rows);
  EXPECT_EQ(db.column("SELECT type || ' ' || name FROM sqlite_master ORDER BY name"), schema);
  EXPECT_EQ(db.column("SELECT entry_id || '>' || tag_id FROM entry_tags"),
            std::vector<std::string>{"a-1>text"});
  EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace brindlemoor::testing
