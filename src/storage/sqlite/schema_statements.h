#pragma once
// The statements of schema.cpp: the connections' settings, the schema and its migrations, and the
// built-in tags.
//
// The data model's CREATE statements are written one to a line, each exactly as every vault
// holds it: SQLite keeps the text of a CREATE in the file, other programs that open the vault
// read it, and the type migration looks for the CHECK clause in the stored definition of the
// entries table. The schema and the rebuild create the entries table with the same column list.

namespace brindlemoor::storage::sqlite {

// The writer connection's settings: freed space overwritten with zeros.
inline constexpr const char* kWriterPragmas = "PRAGMA secure_delete=ON;";
// The read connections' settings: they never write, but keep the writer's setting should one
// ever do.
inline constexpr const char* kReaderPragmas =
    "PRAGMA secure_delete=ON; PRAGMA foreign_keys=ON; PRAGMA query_only=ON;";

// A read that fails for a file that is not a database.
inline constexpr const char* kDatabaseProbe = "SELECT count(*) FROM sqlite_master";

inline constexpr const char* kSchema = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA foreign_keys=ON;
CREATE TABLE IF NOT EXISTS clipboard_entries (id TEXT PRIMARY KEY, content_preview TEXT NOT NULL, content_full TEXT, encrypted_data BLOB, encrypted_data_key BLOB, nonce BLOB, key_nonce BLOB, type TEXT NOT NULL CHECK(type IN ('text','secret','image','code','sql','json','url','cmd','mfa')), hash TEXT NOT NULL, title TEXT, created_at DATETIME NOT NULL, expires_at DATETIME, is_pinned INTEGER NOT NULL DEFAULT 0, usage_count INTEGER NOT NULL DEFAULT 0, last_used_at DATETIME);
CREATE INDEX IF NOT EXISTS idx_clipboard_entries_created_at ON clipboard_entries(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_clipboard_entries_expires_at ON clipboard_entries(expires_at);
CREATE INDEX IF NOT EXISTS idx_clipboard_entries_hash ON clipboard_entries(hash);
CREATE TABLE IF NOT EXISTS tags (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, label TEXT, color TEXT, bg_color TEXT, icon TEXT);
CREATE TABLE IF NOT EXISTS entry_tags (entry_id TEXT NOT NULL, tag_id TEXT NOT NULL, PRIMARY KEY(entry_id, tag_id), FOREIGN KEY(entry_id) REFERENCES clipboard_entries(id) ON DELETE CASCADE, FOREIGN KEY(tag_id) REFERENCES tags(id) ON DELETE CASCADE);
CREATE VIRTUAL TABLE IF NOT EXISTS clipboard_entries_fts USING fts5(entry_id UNINDEXED, content_full, title, tokenize='porter unicode61');
)sql";

// ---- Migrations ----

// A column that files from the oldest program lack; a file that has it refuses it as a duplicate.
inline constexpr const char* kAddContentFullColumn =
    "ALTER TABLE clipboard_entries ADD COLUMN content_full TEXT";

// The stored definition of the entries table, which decides which rebuilds run.
inline constexpr const char* kEntriesDefinition =
    "SELECT sql FROM sqlite_master WHERE type='table' AND name='clipboard_entries'";

// Columns added after the first files were written; each is refused as a duplicate by a file
// that has it.
struct ColumnMigration {
  const char* sql;
  const char* name;  // as the warning line names it
};
inline constexpr ColumnMigration kColumnMigrations[] = {
    {"ALTER TABLE clipboard_entries ADD COLUMN usage_count INTEGER NOT NULL DEFAULT 0",
     "usage_count"},
    {"ALTER TABLE clipboard_entries ADD COLUMN last_used_at DATETIME", "last_used_at"},
    {"ALTER TABLE tags ADD COLUMN label TEXT", "tags label"},
    {"ALTER TABLE tags ADD COLUMN color TEXT", "tags color"},
    {"ALTER TABLE tags ADD COLUMN bg_color TEXT", "tags bg_color"},
    {"ALTER TABLE tags ADD COLUMN icon TEXT", "tags icon"},
};

// Foreign keys are off while the entries table is rebuilt.
inline constexpr const char* kForeignKeysOff = "PRAGMA foreign_keys=OFF";
inline constexpr const char* kForeignKeysOn = "PRAGMA foreign_keys=ON";

// The entries table rebuilt with the current column list (and so the current CHECK clause), run
// inside one transaction: a new table, the fifteen columns of every row copied in the same order
// (a missing usage count read as 0), the old table dropped, the new one renamed and the schema's
// indexes made again. It stops at the first statement that fails.
inline constexpr const char* kRebuildEntriesTable = R"sql(
CREATE TABLE IF NOT EXISTS clipboard_entries_new (id TEXT PRIMARY KEY, content_preview TEXT NOT NULL, content_full TEXT, encrypted_data BLOB, encrypted_data_key BLOB, nonce BLOB, key_nonce BLOB, type TEXT NOT NULL CHECK(type IN ('text','secret','image','code','sql','json','url','cmd','mfa')), hash TEXT NOT NULL, title TEXT, created_at DATETIME NOT NULL, expires_at DATETIME, is_pinned INTEGER NOT NULL DEFAULT 0, usage_count INTEGER NOT NULL DEFAULT 0, last_used_at DATETIME);

INSERT INTO clipboard_entries_new (id, content_preview, content_full, encrypted_data,
                                   encrypted_data_key, nonce, key_nonce, type, hash, title,
                                   created_at, expires_at, is_pinned, usage_count, last_used_at)
SELECT id, content_preview, content_full, encrypted_data, encrypted_data_key, nonce, key_nonce,
       type, hash, title, created_at, expires_at, is_pinned, COALESCE(usage_count, 0),
       last_used_at
FROM clipboard_entries;

DROP TABLE clipboard_entries;

ALTER TABLE clipboard_entries_new RENAME TO clipboard_entries;

CREATE INDEX IF NOT EXISTS idx_clipboard_entries_created_at ON clipboard_entries(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_clipboard_entries_expires_at ON clipboard_entries(expires_at);
CREATE INDEX IF NOT EXISTS idx_clipboard_entries_hash ON clipboard_entries(hash);
)sql";

// ---- Built-in tags ----

// A built-in tag (id and name alike, label, colours, icon), its look brought up to date when it
// is already there.
inline constexpr const char* kUpsertBuiltinTag = R"sql(
INSERT INTO tags (id, name, label, color, bg_color, icon) VALUES (?, ?, ?, ?, ?, ?)
ON CONFLICT(name) DO UPDATE SET label=excluded.label, color=excluded.color,
                                bg_color=excluded.bg_color, icon=excluded.icon
)sql";

}  // namespace brindlemoor::storage::sqlite
