// Every statement the store runs, prepared or run against a real vault file: the plain ones
// against a vault the store made without its speed objects (so that none of them leans on those
// objects), the ones that name a speed object against a vault that has them all, the column
// migrations against a vault of the earliest form. A slip in a statement's text fails here, not
// on a user's machine in a path that tests seldom take.

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "storage/sqlite/connection.h"
#include "storage/sqlite/export_statements.h"
#include "storage/sqlite/fts_rows.h"
#include "storage/sqlite/image_ref_statements.h"
#include "storage/sqlite/page_statements.h"
#include "storage/sqlite/query_statements.h"
#include "storage/sqlite/retention_statements.h"
#include "storage/sqlite/rows.h"
#include "storage/sqlite/schema_statements.h"
#include "storage/sqlite/secret_statements.h"
#include "storage/sqlite/speed_statements.h"
#include "storage/sqlite/write_statements.h"
#include "storage_fixture.h"

namespace brindlemoor::testing {
namespace {

using namespace storage::sqlite;

enum class Vault {
  kPlain,     // made by the store without its speed objects
  kSpeed,     // made by the store with every speed object
  kEarliest,  // the tables of the earliest files, before any column was added
};

struct Named {
  std::string name;
  std::string sql;
  Vault vault;
};

std::vector<Named> singleStatements() {
  const Vault P = Vault::kPlain, S = Vault::kSpeed, E = Vault::kEarliest;
  std::vector<Named> all = {
      // queries.cpp
      {"kNewestEntries", kNewestEntries, P},
      {"kNewestEntriesOfType", kNewestEntriesOfType, P},
      {"kNewestEntriesByOrderIndex", kNewestEntriesByOrderIndex, S},
      {"kNewestEntriesOfTypeByTypeIndex", kNewestEntriesOfTypeByTypeIndex, S},
      {"kWindowEntries", kWindowEntries, P},
      {"kWindowEntriesOfType", kWindowEntriesOfType, P},
      {"kWindowUnion", kWindowUnion, S},
      {"kWindowUnionOfType", kWindowUnionOfType, S},
      {"kWindowSearch", kWindowSearch, P},
      {"kWindowSearchOfType", kWindowSearchOfType, P},
      {"kWindowLongSearch", kWindowLongSearch, P},
      {"kWindowLongSearchOfType", kWindowLongSearchOfType, P},
      {"kWindowUnionSearch", kWindowUnionSearch, S},
      {"kWindowUnionSearchOfType", kWindowUnionSearchOfType, S},
      {"kCandidateSearch", kCandidateSearch, S},
      {"kCandidateSearchOfType", kCandidateSearchOfType, S},
      {"kWindowRowsCapped", kWindowRowsCapped, P},
      {"kCandidatesCapped", kCandidatesCapped, S},
      {"kEntriesPerType", kEntriesPerType, P},
      {"kPinnedEntryCount", kPinnedEntryCount, P},
      {"kAllTags", kAllTags, P},
      {"kTagIdsOfEntry", kTagIdsOfEntry, P},
      {"kTypeAndContent", kTypeAndContent, P},
      {"kLastRowid", kLastRowid, P},
      // pages.cpp, besides the page statements
      {"kOtherPinValues", kOtherPinValues, P},
      {"kTypeRowsCapped", kTypeRowsCapped, S},
      // writes.cpp and the full-text rows
      {"kInsertEntry", kInsertEntry, P},
      {"kLinkToTag", kLinkToTag, P},
      {"kLinkToTagUnlessLinked", kLinkToTagUnlessLinked, P},
      {"kTypeOfEntry", kTypeOfEntry, P},
      {"kUpdateContent", kUpdateContent, P},
      {"kUpdateTitle", kUpdateTitle, P},
      {"kSetPinned", kSetPinned, P},
      {"kRecordUsage", kRecordUsage, P},
      {"kEntryToDelete", kEntryToDelete, P},
      {"kDeleteEntry", kDeleteEntry, P},
      {"kInsertFtsRow", kInsertFtsRow, P},
      {"kUpdateFtsContent.plain", kUpdateFtsContent.plain, P},
      {"kUpdateFtsContent.indexed", kUpdateFtsContent.indexed, S},
      {"kUpdateFtsTitle.plain", kUpdateFtsTitle.plain, P},
      {"kUpdateFtsTitle.indexed", kUpdateFtsTitle.indexed, S},
      {"kUpdateFtsIdAndContent.plain", kUpdateFtsIdAndContent.plain, P},
      {"kUpdateFtsIdAndContent.indexed", kUpdateFtsIdAndContent.indexed, S},
      {"kDeleteFtsRows.plain", kDeleteFtsRows.plain, P},
      {"kDeleteFtsRows.indexed", kDeleteFtsRows.indexed, S},
      // secrets.cpp
      {"kSecretColumnsOf", kSecretColumnsOf, P},
      {"kRewriteAcrossSecretBoundary", kRewriteAcrossSecretBoundary, P},
      {"kDeferForeignKeys", kDeferForeignKeys, P},
      {"kMoveTagLinks", kMoveTagLinks, P},
      {"kRetypePlain", kRetypePlain, P},
      {"kMergeFtsSegments", kMergeFtsSegments, P},
      {"kMergeTrigramSegments", kMergeTrigramSegments, S},
      {"kCheckpointAndTruncate", kCheckpointAndTruncate, P},
      {"kPasteTextOf", kPasteTextOf, P},
      {"kLatestEntry", kLatestEntry, P},
      {"kLatestEntryOfType", kLatestEntryOfType, P},
      // retention.cpp
      {"kAnyExpired", kAnyExpired, P},
      {"kFilesOfExpired", kFilesOfExpired, P},
      {"kDeleteFtsOfExpired.plain", kDeleteFtsOfExpired.plain, P},
      {"kDeleteFtsOfExpired.indexed", kDeleteFtsOfExpired.indexed, S},
      {"kDeleteExpired", kDeleteExpired, P},
      {"kAnyPastPolicy", kAnyPastPolicy, P},
      {"kFilesPastPolicy", kFilesPastPolicy, P},
      {"kDeleteFtsPastPolicy.plain", kDeleteFtsPastPolicy.plain, P},
      {"kDeleteFtsPastPolicy.indexed", kDeleteFtsPastPolicy.indexed, S},
      {"kDeleteLinksPastPolicy", kDeleteLinksPastPolicy, P},
      {"kDeletePastPolicy", kDeletePastPolicy, P},
      // export.cpp: the list for one type and for all nine
      {"kExportListOfTypes", exportListStatement(1), P},
      {"kExportListOfTypes", exportListStatement(9), P},
      {"kExportRow", kExportRow, P},
      {"kCountOfHash", kCountOfHash, P},
      {"kInsertImportedEntry", kInsertImportedEntry, P},
      {"kReadSynchronous", kReadSynchronous, P},
      {"kReadCheckpointPages", kReadCheckpointPages, P},
      {"kSynchronousNormal", kSynchronousNormal, P},
      {"kImportCheckpointSetting", kImportCheckpointSetting, P},
      // schema.cpp
      {"kDatabaseProbe", kDatabaseProbe, P},
      {"kEntriesDefinition", kEntriesDefinition, P},
      {"kForeignKeysOff", kForeignKeysOff, P},
      {"kForeignKeysOn", kForeignKeysOn, P},
      {"kUpsertBuiltinTag", kUpsertBuiltinTag, P},
      {"kAddContentFullColumn", kAddContentFullColumn, E},
      // image_refs.cpp
      {"kUnknownPathHashes", kUnknownPathHashes, P},
      {"kAllContents", kAllContents, P},
      {"kAnySecret", kAnySecret, P},
      // speed_objects.cpp (the owed table is made first, as a large untracked file has it)
      {"kOrderIndexCount", kOrderIndexCount, P},
      {"kFtsEntryIndexCount", kFtsEntryIndexCount, P},
      {"kTrigramParts", kTrigramParts, P},
      {"kRecordTrigramState", kRecordTrigramState, S},
      {"kTrigramComplete", kTrigramComplete, S},
      {"kMarkTrigramComplete", kMarkTrigramComplete, S},
      {"kIndexTrigramRange", kIndexTrigramRange, S},
      {"kLinkTrackingParts", kLinkTrackingParts, P},
      {"kDropPendingLinks", kDropPendingLinks, P},
      {"kLinkEveryEntry", kLinkEveryEntry, P},
      {"kLinkPendingEntries", kLinkPendingEntries, P},
      {"kClearPendingLinks", kClearPendingLinks, P},
      {"kDropLinkBackfillOwed", kDropLinkBackfillOwed, P},
      {"kLinkBackfillOwedParts", kLinkBackfillOwedParts, P},
      {"kLinkBackfillNext", kLinkBackfillNext, P},
      {"kLinkRange", kLinkRange, P},
      {"kRecordLinkProgress", kRecordLinkProgress, P},
  };
  for (const ColumnMigration& migration : kColumnMigrations) {
    all.push_back({std::string("kColumnMigrations: ") + migration.name, migration.sql, E});
  }
  return all;
}

// The scripts, which run whole (their later statements need what the earlier ones make).
std::vector<Named> scripts() {
  return {
      {"kSchema", kSchema, Vault::kPlain},
      {"kRebuildEntriesTable", kRebuildEntriesTable, Vault::kPlain},
      {"kLinkTracking", kLinkTracking, Vault::kPlain},
      {"kLinkBackfillOwed", kLinkBackfillOwed, Vault::kPlain},
      {"kOrderIndexes", kOrderIndexes, Vault::kPlain},
      {"kFtsEntryIndex", kFtsEntryIndex, Vault::kPlain},
      {"kTrigramObjects", kTrigramObjects, Vault::kPlain},
      {"kDropTrigramTriggers", kDropTrigramTriggers, Vault::kSpeed},
      {"kDropTrigramTables", kDropTrigramTables, Vault::kSpeed},
      {"kWriterPragmas", kWriterPragmas, Vault::kPlain},
      {"kReaderPragmas", kReaderPragmas, Vault::kPlain},
  };
}

struct PageStatement {
  const char* name;
  std::string_view sql;
  int marks;    // one per part that reads rows
  bool plain;   // also serves while the speed objects are missing
  bool newest;  // the newest entries: only the pinned filter and the cursor apply to them
};

constexpr PageStatement kPageStatements[] = {
    {"kPageFromTable", kPageFromTable, 1, true, false},
    {"kPageWalkingOrderIndex", kPageWalkingOrderIndex, 1, false, false},
    {"kPageSortedFromOrderIndex", kPageSortedFromOrderIndex, 1, false, false},
    {"kPageWalkingTypeOrderIndex", kPageWalkingTypeOrderIndex, 1, false, false},
    {"kPageSortedFromTypeOrderIndex", kPageSortedFromTypeOrderIndex, 1, false, false},
    {"kPageFromCandidates", kPageFromCandidates, 1, false, false},
    {"kPageWalkingWindowUnion", kPageWalkingWindowUnion, 3, false, false},
    {"kPageSortedFromWindowUnion", kPageSortedFromWindowUnion, 3, false, false},
    {"kPageOfNewest", kPageOfNewest, 1, true, true},
    {"kPageOfNewestOfType", kPageOfNewestOfType, 1, true, true},
    {"kPageOfNewestByOrderIndex", kPageOfNewestByOrderIndex, 1, false, true},
    {"kPageOfNewestOfTypeByTypeIndex", kPageOfNewestOfTypeByTypeIndex, 1, false, true},
    {"kCountFromTable", kCountFromTable, 1, true, false},
    {"kCountFromOrderIndex", kCountFromOrderIndex, 1, false, false},
    {"kCountFromTypeOrderIndex", kCountFromTypeOrderIndex, 1, false, false},
    {"kCountFromCandidates", kCountFromCandidates, 1, false, false},
    {"kCountFromWindowUnion", kCountFromWindowUnion, 3, false, false},
    {"kCountOfNewest", kCountOfNewest, 1, true, true},
    {"kCountOfNewestOfType", kCountOfNewestOfType, 1, true, true},
    {"kCountOfNewestByOrderIndex", kCountOfNewestByOrderIndex, 1, false, true},
    {"kCountOfNewestOfTypeByTypeIndex", kCountOfNewestOfTypeByTypeIndex, 1, false, true},
};

struct Condition {
  const char* name;
  std::string_view sql;
};
constexpr Condition kConditions[] = {
    {"kOnlyCandidates", kOnlyCandidates},
    {"kInsideWindow", kInsideWindow},
    {"kMatchingLike", kMatchingLike},
    {"kMatchingLongLike", kMatchingLongLike},
    {"kOfType", kOfType},
    {"kPinnedOnly", kPinnedOnly},
    {"kAfterKeyWalked", kAfterKeyWalked},
    {"kAfterKeySorted", kAfterKeySorted},
};

class StorageStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    for (bool speedObjects : {false, true}) {
      fs::path path = dir / (speedObjects ? "speed.db" : "plain.db");
      auto store = Store::Open(path.string(), {.speedObjects = speedObjects});
      ASSERT_TRUE(store.has_value()) << store.error().message();
      if (speedObjects) (*store)->WaitForIndexBuild();
      ASSERT_TRUE((*store)->Close());
    }
    RawDb(dir / "earliest.db")
        .exec(
            "CREATE TABLE clipboard_entries (id TEXT PRIMARY KEY, content_preview TEXT NOT NULL, "
            "type TEXT NOT NULL, hash TEXT NOT NULL, title TEXT, created_at DATETIME NOT NULL, "
            "expires_at DATETIME, is_pinned INTEGER NOT NULL DEFAULT 0);"
            "CREATE TABLE tags (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE);");
  }

  std::unique_ptr<Connection> connect(Vault vault) {
    const char* file = vault == Vault::kPlain   ? "plain.db"
                       : vault == Vault::kSpeed ? "speed.db"
                                                : "earliest.db";
    auto conn = Connection::open((dir / file).string(), SQLITE_OPEN_READWRITE, 1000);
    EXPECT_TRUE(conn) << conn.error().message();
    return conn ? std::move(*conn) : nullptr;
  }

  TempDir dir;
};

TEST_F(StorageStatements, EveryStatementPreparesOnTheVaultItServes) {
  std::map<Vault, std::unique_ptr<Connection>> conns;
  for (Vault vault : {Vault::kPlain, Vault::kSpeed, Vault::kEarliest}) {
    conns[vault] = connect(vault);
    ASSERT_TRUE(conns[vault]);
  }
  // The owed table of a large untracked file, which only the background backfill reads.
  ASSERT_TRUE(conns[Vault::kPlain]->exec(kLinkBackfillOwed));
  for (const Named& statement : singleStatements()) {
    auto prepared = conns[statement.vault]->prepareOnce(statement.sql);
    EXPECT_TRUE(prepared) << statement.name << ": " << prepared.error().message() << "\n"
                          << statement.sql;
  }
}

// Each script runs in a transaction that is rolled back, so each meets the vault as it was.
TEST_F(StorageStatements, EveryScriptRunsOnTheVaultItServes) {
  for (const Named& script : scripts()) {
    auto conn = connect(script.vault);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec("BEGIN"));
    auto ran = conn->exec(script.sql.c_str());
    EXPECT_TRUE(ran) << script.name << ": " << ran.error().message();
    EXPECT_TRUE(conn->exec("ROLLBACK")) << script.name;
  }
}

// A page or count statement prepares with no condition and with every condition it takes at once
// at each of its marks; the window union carries them in each of its three parts.
TEST_F(StorageStatements, PageStatementsTakeTheirConditionsAtEachMark) {
  std::vector<std::string_view> every;
  for (const Condition& condition : kConditions) every.push_back(condition.sql);
  std::vector<std::string_view> everyPlain = every;
  std::erase(everyPlain, kOnlyCandidates);
  const std::vector<std::string_view> ofNewest = {kPinnedOnly, kAfterKeySorted};
  auto speed = connect(Vault::kSpeed);
  auto plain = connect(Vault::kPlain);
  ASSERT_TRUE(speed && plain);
  for (const PageStatement& page : kPageStatements) {
    int marks = 0;
    for (auto at = page.sql.find(kConditionsMark); at != std::string_view::npos;
         at = page.sql.find(kConditionsMark, at + 1)) {
      ++marks;
    }
    EXPECT_EQ(marks, page.marks) << page.name;
    std::vector<std::pair<Connection*, std::string>> forms = {
        {speed.get(), withConditions(page.sql, {})},
        {speed.get(), withConditions(page.sql, page.newest ? ofNewest : every)}};
    if (page.plain) {
      forms.emplace_back(plain.get(),
                         withConditions(page.sql, page.newest ? ofNewest : everyPlain));
    }
    for (const auto& [conn, sql] : forms) {
      EXPECT_EQ(sql.find("/*"), std::string::npos) << page.name << ": a mark is left\n" << sql;
      auto prepared = conn->prepareOnce(sql);
      EXPECT_TRUE(prepared) << page.name << ": " << prepared.error().message() << "\n" << sql;
    }
  }
}

// The schema and the rebuild make the entries table with one column list: a rebuilt table is the
// table a new vault gets.
TEST_F(StorageStatements, RebuiltEntriesTableIsTheNewVaultsTable) {
  auto columnsOf = [](const std::optional<std::string>& definition) {
    return definition ? definition->substr(definition->find('(')) : std::string("<none>");
  };
  RawDb db(dir / "plain.db");
  const std::string fresh = columnsOf(db.text(kEntriesDefinition));
  auto store = Store::Open((dir / "plain.db").string(), {.speedObjects = false});
  ASSERT_TRUE(store.has_value()) << store.error().message();
  ASSERT_TRUE((*store)->migrateCheckConstraint());
  EXPECT_EQ(columnsOf(db.text(kEntriesDefinition)), fresh);
}

#ifdef BRINDLEMOOR_SOURCE_DIR
// Every statement constant in the store's headers is among those checked above, and every name
// checked above is one of them.
TEST(StorageStatementText, EveryStatementConstantIsChecked) {
  std::set<std::string> checked = {"kColumnMigrations"};
  for (const Named& statement : singleStatements()) {
    checked.insert(statement.name.substr(0, statement.name.find_first_of(".:")));
  }
  for (const Named& script : scripts()) checked.insert(script.name);
  for (const PageStatement& page : kPageStatements) checked.insert(page.name);
  for (const Condition& condition : kConditions) checked.insert(condition.name);
  // Constants of those headers that are not statements.
  for (const char* name : {"kSecretPreview", "kImagePreview", "kValidTypes", "kLongLikeFunction",
                           "kConditionsMark", "kTypesMark"}) {
    checked.insert(name);
  }
  const std::regex constant(
      R"(inline constexpr (?:const char\*|std::string_view|IndexedStatement|ColumnMigration) (k\w+))");
  const fs::path headers = fs::path(BRINDLEMOOR_SOURCE_DIR) / "src/storage/sqlite";
  std::set<std::string> seen;
  for (const auto& file : fs::directory_iterator(headers)) {
    if (file.path().extension() != ".h") continue;
    std::ifstream in(file.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    for (std::sregex_iterator it(source.begin(), source.end(), constant), end; it != end; ++it) {
      seen.insert((*it)[1]);
      EXPECT_TRUE(checked.contains((*it)[1])) << (*it)[1] << " in " << file.path().filename();
    }
  }
  for (const std::string& name : checked) EXPECT_TRUE(seen.contains(name)) << name;
}
#endif

}  // namespace
}  // namespace brindlemoor::testing
