// Raw rows for export and import, and duplicate detection by hash.

#include <algorithm>

#include "base/text.h"
#include "storage_fixture.h"

namespace brindlemoor::testing {
namespace {

using ExportTest = StoreTest;

// Fills in only type, content, hash and preview. The ID, title, creation time, usage count and
// encrypted bytes keep their defaults, so a test that needs one of them sets it on the returned
// record.
storage::ExportRawEntry rawEntry(std::string type, std::string content, std::string hash,
                                 std::string preview = "") {
  storage::ExportRawEntry e;
  e.Type = std::move(type);
  e.ContentFull = std::move(content);
  e.Hash = std::move(hash);
  e.ContentPreview = std::move(preview);
  return e;
}

// A failed export is recorded without stopping the test and comes back as an empty list, so
// callers assert the size before they index into the result.
std::vector<storage::ExportRawEntry> exported(storage::sqlite::Store& store,
                                              const std::vector<std::string>& types) {
  auto rows = store.ExportRawEntries({}, types);
  EXPECT_TRUE(rows) << rows.error().message();
  return rows.value_or(std::vector<storage::ExportRawEntry>{});
}

TEST_F(ExportTest, ChosenTypesPinnedFirstThenNewest) {
  EXPECT_TRUE(exported(*store, {}).empty());
  std::string code1 = save("a()", "code", utcAt(2025, 1, 1, 0, 0, 1));
  std::string sql = save("SELECT 1", "sql", utcAt(2025, 1, 1, 0, 0, 2));
  std::string code2 = save("b()", "code", utcAt(2025, 1, 1, 0, 0, 3));
  save("words", "text", utcAt(2025, 1, 1, 0, 0, 4));
  ASSERT_TRUE(store->SetPinned(ctx, code1, true));
  std::vector<std::string> got;
  for (const auto& row : exported(*store, {"code", "sql"})) got.push_back(row.ID);
  // The pinned code1 leads although it is the oldest, at second 1. The unpinned rows follow from
  // newest to oldest across types: code2 at second 3, then sql at second 2. The text entry at
  // second 4 is the newest of all but its type was not asked for.
  EXPECT_EQ(got, (std::vector<std::string>{code1, code2, sql}));
  // A type outside the nine matches nothing; values travel as parameters only.
  EXPECT_TRUE(exported(*store, {"note", "') OR 1=1 --"}).empty());
  // Expired rows stay out.
  raw->exec("UPDATE clipboard_entries SET expires_at='2001-01-01 00:00:00' WHERE id='" + sql + "'");
  // The same row was exported by the first request above, so only its past expiry can keep it out
  // here.
  EXPECT_EQ(exported(*store, {"sql"}).size(), 0u);
}

TEST_F(ExportTest, RowFieldsAndNanosecondTimes) {
  // All nine fractional digits are in use, so a loss of precision in saving or reading would show
  // in the CreatedAt comparison below.
  base::Time at = utcAt(2025, 3, 7, 14, 5, 9, 123456789);
  std::string id = save("hello there", "url", at, "site");
  ASSERT_TRUE(store->RecordUsage(ctx, id));
  ASSERT_TRUE(store->RecordUsage(ctx, id));
  // Saved one second after the url entry, which makes the secret the newer row: it comes back as
  // rows[0] and the url as rows[1].
  std::string secret = save("s3cret", "secret", utcAt(2025, 3, 7, 14, 5, 10), "pin");
  auto rows = exported(*store, {"url", "secret"});
  ASSERT_EQ(rows.size(), 2u);
  const storage::ExportRawEntry& url = rows[1];
  EXPECT_EQ(url.ID, id);
  EXPECT_EQ(url.Type, "url");
  EXPECT_EQ(url.Title, "site");
  EXPECT_EQ(url.ContentFull, "hello there");
  EXPECT_EQ(url.ContentPreview, "hello there");
  EXPECT_EQ(url.Hash, hashing::SHA256String("hello there"));
  EXPECT_FALSE(url.IsPinned);
  EXPECT_EQ(url.CreatedAt, at);
  EXPECT_EQ(url.UsageCount, 2);
  EXPECT_TRUE(url.EncryptedData.empty() && url.EncryptedDataKey.empty() && url.DataNonce.empty() &&
              url.KeyNonce.empty());

  // A secret leaves the store still encrypted: the clear content is empty and the preview is a
  // mask. The nonces and the encrypted key must have exact sizes, while the encrypted content only
  // has to be there.
  const storage::ExportRawEntry& s = rows[0];
  EXPECT_EQ(s.ContentFull, "");
  EXPECT_EQ(s.ContentPreview, "********");
  EXPECT_EQ(s.DataNonce.size(), 12u);
  EXPECT_EQ(s.KeyNonce.size(), 12u);
  EXPECT_EQ(s.EncryptedDataKey.size(), 48u);
  EXPECT_FALSE(s.EncryptedData.empty());
}

// A stored time that is not UTC, or not a time, is exported as the time of the export.
TEST_F(ExportTest, CreatedAtThatIsNotUtcBecomesTheExportTime) {
  std::string id = save("x", "text", utcAt(2020, 1, 1, 0, 0, 0));
  // The keeps flag says whether the stored text is read back as midnight UTC on 2020-01-01. The
  // first case names that very instant, 09:00 at +0900, and is still replaced, so the zone decides
  // and not the moment.
  struct Case {
    const char* stored;
    bool keeps;
  } cases[] = {
      {"2020-01-01 09:00:00 +0900 JST", false},
      {"2020-01-01 00:00:00 +0000 UTC m=+0.5", true},
      {"2020-01-01 00:00:00", true},
      {"2020-01-01T00:00:00Z", true},
      {"not a time", false},
  };
  for (const Case& c : cases) {
    // The update needs no WHERE because the test holds a single entry. It writes the text straight
    // into the column, which allows forms that Save would not be given.
    raw->exec(std::string("UPDATE clipboard_entries SET created_at='") + c.stored + "'");
    // The replacement time cannot be known exactly, so the clock is read on both sides of the
    // export and the result must lie between the two readings.
    base::Time before = base::nowUtc();
    auto rows = exported(*store, {"text"});
    base::Time after = base::nowUtc();
    ASSERT_EQ(rows.size(), 1u);
    if (c.keeps) {
      EXPECT_EQ(rows[0].CreatedAt, utcAt(2020, 1, 1, 0, 0, 0)) << c.stored;
    } else {
      EXPECT_GE(rows[0].CreatedAt.instant, before.instant) << c.stored;
      EXPECT_LE(rows[0].CreatedAt.instant, after.instant) << c.stored;
    }
  }
  // A NULL title cannot be read as text: the export fails as a whole.
  raw->exec("UPDATE clipboard_entries SET title=NULL");
  EXPECT_FALSE(store->ExportRawEntries(ctx, {"text"}));
}

TEST_F(ExportTest, ImportRoundTrip) {
  base::Time at = utcAt(2024, 6, 1, 8, 30, 0, 987654321);
  std::string textId = save("round trip", "json", at, "titled");
  // Both entries share one creation time, so the pin is what puts the json entry first. The
  // index-by-index comparison and the uses of again[0] below depend on that order.
  ASSERT_TRUE(store->SetPinned(ctx, textId, true));
  ASSERT_TRUE(store->RecordUsage(ctx, textId));
  std::string secretId = save("secret words", "secret", at, "s");
  auto rows = exported(*store, {"json", "secret"});
  ASSERT_EQ(rows.size(), 2u);
  // The originals go before the import, so the second export can hold nothing but the imported
  // copies.
  for (const std::string& id : {textId, secretId}) ASSERT_TRUE(store->DeleteEntry(ctx, id));

  base::Time before = base::nowUtc();
  for (const auto& row : rows) ASSERT_TRUE(store->ImportRawEntry(ctx, row));
  auto again = exported(*store, {"json", "secret"});
  ASSERT_EQ(again.size(), 2u);
  for (size_t i = 0; i < rows.size(); ++i) {
    storage::ExportRawEntry want = rows[i];
    // A new id: the hash and the import time.
    EXPECT_NE(again[i].ID, want.ID);
    // The hash is 64 characters long, so the first 65 are the hash and its hyphen, and the rest
    // from position 65 is the time. That part is compared as text, which relies on id times
    // sorting in time order.
    EXPECT_EQ(again[i].ID.substr(0, 65), want.Hash + "-");
    EXPECT_GE(again[i].ID.substr(65), base::formatIdTime(before));
    // With the one expected difference copied over, the whole records can be compared at once.
    want.ID = again[i].ID;
    EXPECT_EQ(again[i], want);
  }
  EXPECT_EQ(ftsCount(), 2);
  EXPECT_EQ(raw->text("SELECT content_full || '|' || title FROM clipboard_entries_fts WHERE "
                      "entry_id=?",
                      {again[0].ID}),
            "round trip|titled");
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM entry_tags"), 2);
  // The entry was used once before the export, but its copy starts without a time of last use.
  EXPECT_TRUE(raw->isNull("SELECT last_used_at FROM clipboard_entries WHERE id=?", {again[0].ID}));
  auto secret =
      std::find_if(again.begin(), again.end(), [](auto& r) { return r.Type == "secret"; });
  // The encrypted bytes were carried over as they were and now sit under a new id; they must still
  // decrypt with the unlocked key.
  EXPECT_EQ(*store->PasteTextByID(ctx, secret->ID), "secret words");
}

TEST_F(ExportTest, ImportPreviewsAndTimes) {
  storage::ExportRawEntry text = rawEntry("text", std::string(130, 'q'), "h1");
  ASSERT_TRUE(store->ImportRawEntry(ctx, text));
  // The record brings no preview, so the import has to derive one from the content.
  EXPECT_EQ(raw->text("SELECT content_preview FROM clipboard_entries WHERE hash='h1'"),
            base::makePreview(text.ContentFull));

  // A secret never stores its content in the clear, whatever the record holds.
  storage::ExportRawEntry secret = rawEntry("secret", "leaked plaintext", "h2");
  secret.EncryptedData = {1, 2, 3};
  secret.EncryptedDataKey = {4};
  secret.DataNonce = {5};
  secret.KeyNonce = {6};
  ASSERT_TRUE(store->ImportRawEntry(ctx, secret));
  // The expected text reads as eight bullets, an empty content between the two bars, then the
  // encrypted data 010203 directly followed by the key nonce 06.
  EXPECT_EQ(raw->text("SELECT content_preview || '|' || content_full || '|' || hex(encrypted_data) "
                      "|| hex(key_nonce) FROM clipboard_entries WHERE hash='h2'"),
            "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022||01020306");
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM clipboard_entries_fts WHERE content_full LIKE "
                       "'%leaked%'"),
            0);

  // A plain entry never keeps encrypted columns.
  storage::ExportRawEntry plainWithBytes = rawEntry("code", "x", "h3");
  plainWithBytes.EncryptedData = {9};
  ASSERT_TRUE(store->ImportRawEntry(ctx, plainWithBytes));
  EXPECT_TRUE(raw->isNull("SELECT encrypted_data FROM clipboard_entries WHERE hash='h3'"));

  // Zero time is stamped with the import time; another offset is stored in its own zone.
  base::Time before = base::nowUtc();
  ASSERT_TRUE(store->ImportRawEntry(ctx, rawEntry("text", "z", "h4")));
  auto stamped =
      base::parseStored(*raw->text("SELECT created_at FROM clipboard_entries WHERE hash='h4'"));
  ASSERT_TRUE(stamped);
  EXPECT_GE(stamped->instant, before.instant);
  EXPECT_EQ(stamped->zone, "UTC");

  auto zoned = base::parseRfc3339("2024-05-01T10:00:00.25+02:00");
  ASSERT_TRUE(zoned);
  storage::ExportRawEntry offset = rawEntry("text", "o", "h5");
  offset.CreatedAt = *zoned;
  ASSERT_TRUE(store->ImportRawEntry(ctx, offset));
  // The fraction is kept without trailing zeros. The offset appears twice because the parsed time
  // has no zone name, and the offset stands in its place.
  EXPECT_EQ(raw->text("SELECT created_at FROM clipboard_entries WHERE hash='h5'"),
            "2024-05-01 10:00:00.25 +0200 +0200");
  auto rows = exported(*store, {"text"});
  auto h5 = std::find_if(rows.begin(), rows.end(), [](auto& r) { return r.Hash == "h5"; });
  ASSERT_NE(h5, rows.end());
  // The row was stored with a +0200 offset, so the export replaces its 2024 time with the current
  // one, as for every stored time that is not UTC.
  EXPECT_GE(h5->CreatedAt.instant, before.instant);
}

TEST_F(ExportTest, ImportOfABadTypeLeavesNothing) {
  // Neither value is an allowed type, so the table's CHECK constraint refuses the row, and the
  // counts below show that no full-text row or tag link stays behind.
  for (const char* type : {"note", ""}) {
    auto imported = store->ImportRawEntry(ctx, rawEntry(type, "x", "h"));
    ASSERT_FALSE(imported) << type;
    EXPECT_NE(imported.error().message().find("CHECK constraint failed"), std::string::npos);
  }
  EXPECT_EQ(entryCount(), 0);
  EXPECT_EQ(ftsCount(), 0);
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM entry_tags"), 0);
}

TEST_F(ExportTest, HashExistsCountsEveryRow) {
  // A secret is stored under a hash keyed by the master key, so the lookup must use that one and
  // not the plain digest of the content.
  std::string hash = storedHash("there", "secret");
  save("there", "secret");
  EXPECT_TRUE(*store->HashExists(ctx, hash));
  EXPECT_FALSE(*store->HashExists(ctx, hashing::SHA256String("elsewhere")));
  raw->exec("UPDATE clipboard_entries SET expires_at='2001-01-01 00:00:00'");
  EXPECT_TRUE(store->ListEntries(ctx, 10, "")->empty());
  // The expired entry has vanished from the list but its row still exists, and it still counts as
  // a duplicate.
  EXPECT_TRUE(*store->HashExists(ctx, hash));
}

TEST_F(ExportTest, ImportBatchKeepsTheNeighboursOfAFailedEntryAndSeesItsOwnRows) {
  auto batch = store->BeginImportBatch(ctx);
  ASSERT_TRUE(batch) << batch.error().message();
  // This reference points into the object that batch owns, so it must not be used after the reset
  // below.
  storage::ImportBatch& b = **batch;
  ASSERT_TRUE(b.ImportRawEntry(rawEntry("text", "before", "h1")));
  auto bad = b.ImportRawEntry(rawEntry("note", "bad", "h2"));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("CHECK constraint failed"), std::string::npos);
  ASSERT_TRUE(b.ImportRawEntry(rawEntry("code", "after", "h3")));
  EXPECT_TRUE(b.Intact());
  // The batch's own rows count as duplicates before the commit; other connections see nothing yet.
  EXPECT_TRUE(*b.HashExists("h1"));
  EXPECT_FALSE(*b.HashExists("h2"));
  EXPECT_FALSE(*store->HashExists(ctx, "h1"));
  EXPECT_EQ(entryCount(), 0);

  ASSERT_TRUE(b.Commit());
  batch->reset();  // gives the writer back
  EXPECT_EQ(raw->column("SELECT hash FROM clipboard_entries ORDER BY hash"),
            (std::vector<std::string>{"h1", "h3"}));
  EXPECT_EQ(ftsCount(), 2);
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM entry_tags"), 2);
  EXPECT_TRUE(*store->HashExists(ctx, "h3"));
}

// An entry of a batch refused after its row went in (by the tag link, or by the full-text insert
// where a plain table with a refusing trigger stands in for the virtual one): nothing of it
// remains, and the entries before and after it in the same batch are stored whole.
class ImportBatchLateFailure : public StoreTest,
                               public ::testing::WithParamInterface<const char*> {};

TEST_P(ImportBatchLateFailure, LeavesNothingOfTheEntryAndKeepsItsNeighbours) {
  raw->exec(GetParam());
  // Saved with the trigger already in place. It passes both variants because its id begins with a
  // real digest, not h3, and its content is not the refused word.
  save("kept from before", "text");
  auto batch = store->BeginImportBatch(ctx);
  ASSERT_TRUE(batch) << batch.error().message();
  storage::ImportBatch& b = **batch;
  ASSERT_TRUE(b.ImportRawEntry(rawEntry("text", "first", "h1")));
  ASSERT_TRUE(b.ImportRawEntry(rawEntry("code", "second", "h2")));
  auto bad = b.ImportRawEntry(rawEntry("text", "bad", "h3"));
  ASSERT_FALSE(bad) << "the refused entry reported success";
  EXPECT_EQ(bad.error().message(), "refused by the test");
  EXPECT_TRUE(b.Intact());
  EXPECT_TRUE(*b.HashExists("h2"));
  EXPECT_FALSE(*b.HashExists("h3"));
  ASSERT_TRUE(b.ImportRawEntry(rawEntry("sql", "after", "h4")));
  ASSERT_TRUE(b.Commit());
  batch->reset();

  // Rowid order is insertion order here, so the list also shows that the entry after the refused
  // one was stored last.
  EXPECT_EQ(raw->column("SELECT IFNULL(content_full, '') FROM clipboard_entries ORDER BY rowid"),
            (std::vector<std::string>{"kept from before", "first", "second", "after"}));
  EXPECT_EQ(raw->column("SELECT e.content_full || '>' || t.tag_id FROM entry_tags AS t JOIN "
                        "clipboard_entries AS e ON e.id = t.entry_id ORDER BY e.rowid"),
            (std::vector<std::string>{"kept from before>text", "first>text", "second>code",
                                      "after>sql"}));
  EXPECT_EQ(raw->column("SELECT content_full FROM clipboard_entries_fts ORDER BY content_full"),
            (std::vector<std::string>{"after", "first", "kept from before", "second"}));
  // Looks for full-text rows whose entry is gone, which a half-undone import would leave.
  EXPECT_EQ(raw->count("SELECT COUNT(*) FROM clipboard_entries_fts WHERE entry_id NOT IN "
                       "(SELECT id FROM clipboard_entries)"),
            0);
  EXPECT_EQ(raw->text("PRAGMA integrity_check"), "ok");
}

// The first trigger recognises the entry by its id, which starts with the hash h3 and a hyphen;
// the second by its content. RAISE(ABORT) undoes only the statement that failed and keeps the
// transaction open, so removing the entry's earlier inserts is left to the batch.
INSTANTIATE_TEST_SUITE_P(
    Steps, ImportBatchLateFailure,
    ::testing::Values("CREATE TRIGGER refuse BEFORE INSERT ON entry_tags WHEN new.entry_id LIKE "
                      "'h3-%' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
                      "DROP TABLE clipboard_entries_fts;"
                      "CREATE TABLE clipboard_entries_fts (entry_id, content_full, title);"
                      "CREATE TRIGGER refuse BEFORE INSERT ON clipboard_entries_fts WHEN "
                      "new.content_full = 'bad' BEGIN SELECT RAISE(ABORT, 'refused by the test'); "
                      "END"),
    [](const auto& info) { return info.index == 0 ? "TagLink" : "FullText"; });

TEST_F(ExportTest, ImportBatchEndedWithoutCommitStoresNothing) {
  {
    // The batch is destroyed at the end of this block without a Commit, which must discard its
    // rows and release the writer for the import that follows.
    auto batch = store->BeginImportBatch(ctx);
    ASSERT_TRUE(batch) << batch.error().message();
    ASSERT_TRUE((*batch)->ImportRawEntry(rawEntry("text", "dropped", "h1")));
  }
  EXPECT_EQ(entryCount(), 0);
  EXPECT_EQ(ftsCount(), 0);
  // The writer is free again.
  ASSERT_TRUE(store->ImportRawEntry(ctx, rawEntry("text", "kept", "h2")));
  EXPECT_EQ(entryCount(), 1);
  EXPECT_EQ(raw->text("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace brindlemoor::testing
