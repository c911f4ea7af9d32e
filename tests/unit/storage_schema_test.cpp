// Opening the vault: a new file, a current file, the older table forms and their rebuilds, the
// tag columns and values, the tag-link backfill, and files that cannot be a vault.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <algorithm>

#include "base/fileio.h"
#include "storage_fixture.h"

namespace brindlemoor::testing {
namespace {

using storage::sqlite::Store;

// The order GetAvailableTags must give for a new file, compared element by element. A file that
// already holds some tags lists those first: with text, secret and mine present, the other seven
// follow in the relative order shown here.
const std::vector<std::string> kBuiltinOrder = {"code", "secret", "sql", "json", "url",
                                                "cmd",  "text",   "mfa", "image"};

// Columns of the entries table as this system has always written them, with the CHECK clause
// and optional columns left to the caller.
std::string entriesTable(const std::string& check, bool withUsage = true,
                         bool withLastUsed = true) {
  // `check` lands directly behind the type column's NOT NULL, so it has to be a column constraint
  // or empty. Each optional column brings its own leading comma, so any combination of the two
  // flags gives a valid statement. kOldRows names both optional columns and needs both flags on.
  return "CREATE TABLE clipboard_entries (id TEXT PRIMARY KEY, content_preview TEXT NOT NULL, "
         "content_full TEXT, encrypted_data BLOB, encrypted_data_key BLOB, nonce BLOB, "
         "key_nonce BLOB, type TEXT NOT NULL " +
         check +
         ", hash TEXT NOT NULL, title TEXT, created_at DATETIME NOT NULL, expires_at DATETIME, "
         "is_pinned INTEGER NOT NULL DEFAULT 0" +
         (withUsage ? ", usage_count INTEGER NOT NULL DEFAULT 0" : "") +
         (withLastUsed ? ", last_used_at DATETIME" : "") + ");";
}

// Tags as they were before styling: no label, color, bg_color or icon, and only two of the
// built-in rows. The cascade on entry_id matters for rebuilds: with foreign keys on, SQLite's DROP
// TABLE first deletes the table's rows, which would take every link along.
constexpr const char* kOldTags =
    "CREATE TABLE tags (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE entry_tags (entry_id TEXT NOT NULL, tag_id TEXT NOT NULL, "
    "PRIMARY KEY(entry_id, tag_id), "
    "FOREIGN KEY(entry_id) REFERENCES clipboard_entries(id) ON DELETE CASCADE, "
    "FOREIGN KEY(tag_id) REFERENCES tags(id) ON DELETE CASCADE);"
    "INSERT INTO tags (id, name) VALUES ('text','text'), ('secret','secret');";

// Two rows of an older file: a pinned, used text and a secret, each with its tag link.
constexpr const char* kOldRows =
    "INSERT INTO clipboard_entries (id, content_preview, content_full, type, hash, title, "
    "created_at, is_pinned, usage_count, last_used_at) VALUES "
    "('a-1', 'alpha', 'alpha', 'text', 'h1', 'first', '2024-01-02 03:04:05.5 +0000 UTC', 1, 7, "
    "'2024-02-01 10:00:00'),"
    "('b-2', '********', '', 'secret', 'h2', '', '2024-01-03 03:04:05 +0000 UTC', 0, 2, NULL);"
    "INSERT INTO entry_tags VALUES ('a-1','text'), ('b-2','secret');";

// One text per entry, in id order, so that a rebuilt table compares equal whatever its physical
// row order. Joining with NULL gives NULL in SQL, hence the COALESCE on the nullable columns; "-"
// also keeps NULL apart from an empty text. The secret in kOldRows reads
// "b-2|********||secret|h2||2024-01-03 03:04:05 +0000 UTC|0|2|-". The table must already have
// usage_count and last_used_at.
constexpr const char* kRowsDump =
    "SELECT id || '|' || content_preview || '|' || COALESCE(content_full,'-') || '|' || type || "
    "'|' || hash || '|' || COALESCE(title,'-') || '|' || created_at || '|' || is_pinned || '|' "
    "|| usage_count || '|' || COALESCE(last_used_at,'-') FROM clipboard_entries ORDER BY id";

// SQLite keeps the text of the CREATE TABLE statement, so the tests can tell from it which CHECK
// clause is in force and whether a rebuild took place. Without a value the result is empty, and no
// search in it finds anything.
std::string entriesDefinition(RawDb& db) {
  return db.text("SELECT sql FROM sqlite_master WHERE type='table' AND name='clipboard_entries'")
      .value_or("");
}

// Unlike a fixture with a ready store, this one only names a path: a test first puts an older or
// broken file there, if it needs one, and then opens it. The log capture lives as long as the
// test, so its lines add up over several opens. The folder is declared first and therefore removed
// last.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override { path = dir.path() / "Brindlemoor.db"; }

  // The raw connection is local to the call, so it does not outlive the script and is out of the
  // way when the store opens the same path.
  void prepareFile(const std::string& script) {
    RawDb db(path);
    db.exec(script);
  }

  // For opens that should succeed: a failure is recorded here and comes back as null, which
  // callers must check before use. Tests that expect a refusal call Store::Open themselves, since
  // this helper would fail them.
  std::unique_ptr<Store> open() {
    auto opened = Store::Open(path.string());
    EXPECT_TRUE(opened.has_value()) << opened.error().message();
    return opened ? std::move(*opened) : nullptr;
  }

  TempDir dir;
  fs::path path;
  LogCapture log;
};

TEST_F(SchemaTest, NewFileHasTheWholeSchemaAndLogsNothing) {
  auto store = open();
  ASSERT_TRUE(store);
  RawDb db(path);
  EXPECT_EQ(db.column("SELECT name FROM sqlite_master WHERE type='table' AND name IN "
                      "('clipboard_entries','tags','entry_tags','clipboard_entries_fts') "
                      "ORDER BY name"),
            (std::vector<std::string>{"clipboard_entries", "clipboard_entries_fts", "entry_tags",
                                      "tags"}));
  // The name pattern leaves out the indexes SQLite makes by itself for primary keys and UNIQUE
  // columns, whose names start with "sqlite_autoindex_".
  EXPECT_EQ(
      db.column("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' "
                "ORDER BY name"),
      (std::vector<std::string>{"idx_clipboard_entries_created_at",
                                "idx_clipboard_entries_expires_at", "idx_clipboard_entries_hash"}));
  EXPECT_NE(entriesDefinition(db).find(
                "CHECK(type IN ('text','secret','image','code','sql','json','url','cmd','mfa'))"),
            std::string::npos);
  auto tags = store->GetAvailableTags({});
  ASSERT_TRUE(tags);
  std::vector<std::string> ids;
  for (const auto& t : *tags) ids.push_back(t.ID);
  EXPECT_EQ(ids, kBuiltinOrder);
  EXPECT_EQ(db.column("SELECT name || ' ' || label || ' ' || color || ' ' || bg_color || ' ' || "
                      "icon FROM tags WHERE id IN ('image','secret','text') ORDER BY id"),
            (std::vector<std::string>{"image IMAGE var(--img) var(--img-b) Image",
                                      "secret SECRET var(--sec) var(--sec-b) Lock",
                                      "text TEXT var(--txt) var(--txt-b) FileText"}));
  // WAL mode is recorded in the database file, so this separate connection sees what the store has
  // set.
  EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
  // The streamed part is evaluated only if the expectation fails, so front() is reached only when
  // there is a line.
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(SchemaTest, ReopeningACurrentFileChangesNothing) {
  // Takes in the schema texts, entries, tags and links, so a needless rebuild that alters a
  // definition, a restyled tag or an added link would show up. Each call uses a fresh connection.
  auto dump = [&] {
    RawDb db(path);
    std::vector<std::string> all = db.column("SELECT sql FROM sqlite_master ORDER BY name");
    for (auto& row : db.column(kRowsDump)) all.push_back(row);
    for (auto& row : db.column("SELECT id||name||label||color||bg_color||icon FROM tags")) {
      all.push_back(row);
    }
    for (auto& row : db.column("SELECT entry_id||tag_id FROM entry_tags")) all.push_back(row);
    return all;
  };
  {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Save({}, {"hello", "code", "t"}, "h", utcAt(2025, 3, 7, 1, 2, 3, 4)));
  }
  auto before = dump();
  for (int i = 0; i < 2; ++i) {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Close());
    EXPECT_EQ(dump(), before);
  }
  EXPECT_TRUE(log.lines().empty());
}

// The oldest table form meets both rebuild tests and is rebuilt twice; every row, pin, usage
// count and tag link survives (foreign keys are off while the old table is dropped).
TEST_F(SchemaTest, OldestCheckFormIsRebuiltKeepingEveryRow) {
  // This CHECK lacks both 'image' and 'code', which is why two rebuilds apply; the form in the
  // next test already has 'image' and needs one. The scripts must run in this order, as the rows
  // insert into both the entries and the link table.
  prepareFile(entriesTable("CHECK(type IN ('text','secret'))") + kOldTags + kOldRows);
  std::vector<std::string> rows = RawDb(path).column(kRowsDump);
  auto store = open();
  ASSERT_TRUE(store);
  RawDb db(path);
  EXPECT_NE(entriesDefinition(db).find("'code'"), std::string::npos);
  EXPECT_EQ(db.column(kRowsDump), rows);
  EXPECT_EQ(db.column("SELECT entry_id || ' ' || tag_id FROM entry_tags ORDER BY entry_id"),
            (std::vector<std::string>{"a-1 text", "b-2 secret"}));
  // Dropping a table drops its indexes too, so a rebuild has to end with the three on created_at,
  // expires_at and hash in place again.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'idx_clipboard_%'"), 3);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM sqlite_master WHERE name='clipboard_entries_new'"), 0);
  EXPECT_EQ(db.text("PRAGMA foreign_keys"), "0");  // the raw connection's own setting
  // Every type is accepted now (a secret needs a key manager, which this store lacks), and the
  // store's connection enforces foreign keys again.
  for (std::string_view type : storage::sqlite::kValidTypes) {
    if (type == "secret") continue;
    // An entry's id is made from its hash and time. The time is the same for all of these, so the
    // type doubles as the hash to keep the ids distinct.
    EXPECT_TRUE(store->Save({}, {"x", std::string(type), ""}, std::string(type),
                            utcAt(2025, 1, 1, 0, 0, 0)))
        << type;
  }
  ASSERT_TRUE(store->DeleteEntry({}, "a-1"));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM entry_tags WHERE entry_id='a-1'"), 0);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SchemaTest, ImageWithoutCodeFormIsRebuiltOnce) {
  prepareFile(entriesTable("CHECK(type IN ('text','secret','image'))") + kOldTags + kOldRows);
  std::vector<std::string> rows = RawDb(path).column(kRowsDump);
  auto store = open();
  ASSERT_TRUE(store);
  RawDb db(path);
  // 'mfa' is the last type in the current CHECK, so finding it shows that the single rebuild
  // brought in the newer types beyond 'code'.
  EXPECT_NE(entriesDefinition(db).find("'mfa'"), std::string::npos);
  EXPECT_EQ(db.column(kRowsDump), rows);
  EXPECT_TRUE(store->Save({}, {"SELECT 1", "sql", ""}, "h", utcAt(2025, 1, 1, 0, 0, 0)));
  EXPECT_TRUE(log.lines().empty());
}

// A failed rebuild of the second test only warns: the old CHECK stays, nothing of the rebuild
// remains, and the later column additions still run.
TEST_F(SchemaTest, FailedSecondRebuildOnlyWarns) {
  // The table has no last_used_at, and the rebuild, which reads that column, runs before the step
  // that adds it. kOldRows names the column as well, so this test inserts a row of its own.
  prepareFile(entriesTable("CHECK(type IN ('text','secret','image'))", true, false) + kOldTags +
              "INSERT INTO clipboard_entries (id, content_preview, type, hash, created_at) "
              "VALUES ('a-1', 'alpha', 'text', 'h1', '2024-01-02 03:04:05 +0000 UTC');");
  auto store = open();
  ASSERT_TRUE(store);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "warning: extended type migration failed: no such column: last_used_at");
  RawDb db(path);
  EXPECT_EQ(entriesDefinition(db).find("'code'"), std::string::npos);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM sqlite_master WHERE name='clipboard_entries_new'"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM clipboard_entries"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM pragma_table_info('clipboard_entries') WHERE "
                     "name='last_used_at'"),
            1);
  // Entries of the older types can still be written; the newer ones wait for a later rebuild.
  EXPECT_TRUE(store->Save({}, {"x", "image", ""}, "h2", utcAt(2025, 1, 1, 0, 0, 0)));
  EXPECT_FALSE(store->Save({}, {"x", "code", ""}, "h3", utcAt(2025, 1, 1, 0, 0, 0)));
  // With the columns now present, the next open succeeds with the rebuild.
  ASSERT_TRUE(store->Close());
  store = open();
  ASSERT_TRUE(store);
  EXPECT_NE(entriesDefinition(db).find("'code'"), std::string::npos);
  // The capture still holds the warning from the first open, so a count of one means that the
  // second open logged nothing.
  EXPECT_EQ(log.lines().size(), 1u);
}

// A failed rebuild of the first test is fatal, and leaves the table as it was.
TEST_F(SchemaTest, FailedFirstRebuildFailsOpen) {
  // Here usage_count is the missing column, and the CHECK without 'image' brings in the first
  // rebuild, whose failure ends the open instead of being logged.
  prepareFile(entriesTable("CHECK(type IN ('text','secret'))", false, true) + kOldTags);
  // entriesDefinition takes a non-const reference, which a plain temporary cannot bind to; the
  // dereferenced pointer can. The connection still ends with this statement, before the store
  // opens the file.
  std::string definition = entriesDefinition(*std::make_unique<RawDb>(path));
  auto opened = Store::Open(path.string());
  ASSERT_FALSE(opened.has_value());
  // The database's message goes back unchanged.
  EXPECT_EQ(opened.error().message(), "no such column: usage_count");
  RawDb db(path);
  EXPECT_EQ(entriesDefinition(db), definition);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM sqlite_master WHERE name='clipboard_entries_new'"), 0);
}

TEST_F(SchemaTest, TagStylingColumnsAndBuiltinValuesAreRestored) {
  // The CHECK is already the current one, so no rebuild is involved and only the tags have to be
  // brought up to date. "mine" stands for a tag that is not built in.
  prepareFile(entriesTable("CHECK(type IN ('text','secret','image','code','sql','json','url',"
                           "'cmd','mfa'))") +
              kOldTags + "INSERT INTO tags (id, name) VALUES ('mine', 'mine');");
  {
    auto store = open();
    ASSERT_TRUE(store);
    auto tags = store->GetAvailableTags({});
    ASSERT_TRUE(tags);
    // The two old rows keep their place; the others follow in built-in order.
    std::vector<std::string> ids;
    for (const auto& t : *tags) ids.push_back(t.ID);
    EXPECT_EQ(ids, (std::vector<std::string>{"text", "secret", "mine", "code", "sql", "json", "url",
                                             "cmd", "mfa", "image"}));
    EXPECT_EQ((*tags)[0],
              (storage::Tag{"text", "text", "TEXT", "var(--txt)", "var(--txt-b)", "FileText"}));
    // A tag without styling shows its name as label and empty styling.
    EXPECT_EQ((*tags)[2], (storage::Tag{"mine", "mine", "mine", "", "", ""}));
  }
  // Changes one built-in tag and one other while no store is open. The next open puts the built-in
  // values back, label "CODE" and icon "Code2", which join to "CODECode2" below, and leaves the
  // other tag's label alone.
  RawDb(path).exec(
      "UPDATE tags SET label='Snippet', icon='Star' WHERE id='code';"
      "UPDATE tags SET label='Mine' WHERE id='mine';");
  auto store = open();
  ASSERT_TRUE(store);
  RawDb db(path);
  EXPECT_EQ(db.text("SELECT label || icon FROM tags WHERE id='code'"), "CODECode2");
  EXPECT_EQ(db.text("SELECT label FROM tags WHERE id='mine'"), "Mine");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SchemaTest, MissingTypeLinksAreBackfilled) {
  {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Save({}, {"one", "text", ""}, "h1", utcAt(2025, 1, 1, 0, 0, 1)));
    ASSERT_TRUE(store->Save({}, {"two", "text", ""}, "h2", utcAt(2025, 1, 1, 0, 0, 2)));
  }
  // Ids are the hash, a dash, and the UTC time as YYYYMMDDHHMMSS with nine fractional digits: "h1"
  // saved at 00:00:01 on 2025-01-01 gives this text.
  std::string one = "h1-20250101000001.000000000";
  std::string two = "h2-20250101000002.000000000";
  {
    RawDb db(path);
    // Two ways for a link to be missing: the first entry loses its only one, the second changes
    // type and keeps the link of its old type. The backfill only adds, so the second ends up with
    // both "code" and "text".
    db.exec("DELETE FROM entry_tags WHERE entry_id='" + one + "'");
    db.exec("UPDATE clipboard_entries SET type='code' WHERE id='" + two + "'");
  }
  auto store = open();
  ASSERT_TRUE(store);
  // Sorted so that the expectations do not depend on the order of the links. An id without an
  // entry must give an empty list, not an error.
  auto links = [&](const std::string& id) {
    auto tags = store->GetEntryTags({}, id);
    EXPECT_TRUE(tags);
    std::vector<std::string> sorted = tags.value_or(std::vector<std::string>{});
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  };
  EXPECT_EQ(links(one), (std::vector<std::string>{"text"}));
  EXPECT_EQ(links(two), (std::vector<std::string>{"code", "text"}));
  EXPECT_EQ(links("nothing"), std::vector<std::string>{});
}

// An unreadable file yields a marker text, so comparing it with known contents fails the
// expectation instead of stopping the test.
std::string fileBytes(const fs::path& p) { return base::readFile(p).value_or("<unreadable>"); }

TEST_F(SchemaTest, NotADatabaseIsRefusedAndLeftAlone) {
  std::string junk(8192, 'x');
  // A SQLite database starts with a fixed 16-byte signature; other text in that place makes the
  // library refuse the file.
  junk.replace(0, 26, "this is not a vault file\n");
  ASSERT_TRUE(base::writeFileAtomic(path, junk, 0600));
  auto opened = Store::Open(path.string());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().message(), "file is not a database");
  EXPECT_EQ(fileBytes(path), junk);
  // The refusal must come before a write-ahead log is created next to the file.
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));
}

// Makes a file unwritable even for root (which ignores permission bits) by setting the
// immutable attribute; undone when the guard ends.
class ImmutableFile {
 public:
  // The mode is changed before the flag is set, because an immutable file refuses a change of
  // mode. For other users than root the permission bits are enough, so the guard is ready without
  // the flag.
  explicit ImmutableFile(const fs::path& p) : path_(p) {
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (::geteuid() != 0) {
      ok_ = true;
      return;
    }
    ok_ = setFlag(true);
  }
  // The reverse order: while the flag is set, neither the mode can be changed nor the file
  // deleted, and the fixture could not remove its folder afterwards.
  ~ImmutableFile() {
    if (::geteuid() == 0) setFlag(false);
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  }
  bool ok() const { return ok_; }

 private:
  // Reads the attributes first and changes one bit, so the file's others are kept; if reading
  // fails, nothing is written. A read-only descriptor is enough for these calls, and the file's
  // mode allows no more to ordinary users.
  bool setFlag(bool on) {
    int fd = ::open(path_.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path path_;
  bool ok_ = false;
};

TEST_F(SchemaTest, ReadOnlyFileIsRefusedAndLeftAlone) {
  {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Save({}, {"kept", "text", ""}, "h", utcAt(2025, 1, 1, 0, 0, 0)));
  }  // closing checkpoints the log into the file and removes it
  std::string before = fileBytes(path);
  ImmutableFile readOnly(path);
  // The attribute needs support from the file system and a privilege that root may lack, for
  // example in a container. Skipping returns from the test, and the guard still undoes what it
  // did.
  if (!readOnly.ok()) GTEST_SKIP() << "cannot make a file read-only here";
  auto opened = Store::Open(path.string());
  ASSERT_FALSE(opened.has_value());
  // The file is already current and needs no migration, so opening is refused for the lack of
  // write access alone.
  EXPECT_EQ(opened.error().message(), "attempt to write a readonly database");
  EXPECT_EQ(fileBytes(path), before);
}

TEST_F(SchemaTest, MissingFolderFailsWithTheDatabaseMessage) {
  // SQLite creates a missing database file but not the folders above it.
  fs::path missing = dir.path() / "no" / "such" / "Brindlemoor.db";
  auto opened = Store::Open(missing.string());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().message(), "unable to open database file");
}

TEST_F(SchemaTest, ClosedStoreRefusesWork) {
  auto store = open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Close());
  // Closing again is allowed and succeeds; reads and writes after it both fail with the same
  // message.
  EXPECT_TRUE(store->Close());
  auto listed = store->ListEntries({}, 5, "");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), "database is closed");
  auto saved = store->Save({}, {"x", "text", ""}, "h", utcAt(2025, 1, 1, 0, 0, 0));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "database is closed");
}

}  // namespace
}  // namespace brindlemoor::testing
