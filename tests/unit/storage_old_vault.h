#pragma once
// A vault file of the oldest form (the entries table allows only 'text' and 'secret'), with
// everything else the store would create already in place, in WAL mode, holding one pinned, used
// text and its tag link. Opening it runs the table rebuild and nothing else that writes.

#include <string>

#include "storage_fixture.h"

namespace brindlemoor::testing {

inline constexpr const char* kOldestFormVault =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE clipboard_entries (id TEXT PRIMARY KEY, content_preview TEXT NOT NULL, "
    "content_full TEXT, encrypted_data BLOB, encrypted_data_key BLOB, nonce BLOB, "
    "key_nonce BLOB, type TEXT NOT NULL CHECK(type IN ('text','secret')), "
    "hash TEXT NOT NULL, title TEXT, created_at DATETIME NOT NULL, expires_at DATETIME, "
    "is_pinned INTEGER NOT NULL DEFAULT 0, usage_count INTEGER NOT NULL DEFAULT 0, "
    "last_used_at DATETIME);"
    "CREATE INDEX idx_clipboard_entries_created_at ON clipboard_entries(created_at DESC);"
    "CREATE INDEX idx_clipboard_entries_expires_at ON clipboard_entries(expires_at);"
    "CREATE INDEX idx_clipboard_entries_hash ON clipboard_entries(hash);"
    "CREATE TABLE tags (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, label TEXT, "
    "color TEXT, bg_color TEXT, icon TEXT);"
    "CREATE TABLE entry_tags (entry_id TEXT NOT NULL, tag_id TEXT NOT NULL, "
    "PRIMARY KEY(entry_id, tag_id), "
    "FOREIGN KEY(entry_id) REFERENCES clipboard_entries(id) ON DELETE CASCADE, "
    "FOREIGN KEY(tag_id) REFERENCES tags(id) ON DELETE CASCADE);"
    "CREATE VIRTUAL TABLE clipboard_entries_fts USING fts5(entry_id UNINDEXED, "
    "content_full, title, tokenize='porter unicode61');"
    "INSERT INTO tags (id, name) VALUES ('text','text'), ('secret','secret');"
    "INSERT INTO clipboard_entries (id, content_preview, content_full, type, hash, title, "
    "created_at, is_pinned, usage_count) VALUES "
    "('a-1', 'alpha', 'alpha', 'text', 'h1', 'first', '2024-01-02 03:04:05 +0000 UTC', 1, 7);"
    "INSERT INTO entry_tags VALUES ('a-1','text');";

// Every column of every entry, in id order.
inline constexpr const char* kEntriesDump =
    "SELECT id || '|' || type || '|' || IFNULL(content_full, '') || '|' || IFNULL(title, '') || "
    "'|' || created_at || '|' || is_pinned || '|' || usage_count FROM clipboard_entries "
    "ORDER BY id";

inline std::string entriesTableDefinition(RawDb& db) {
  return db.text("SELECT sql FROM sqlite_master WHERE type='table' AND name='clipboard_entries'")
      .value_or("");
}

}  // namespace brindlemoor::testing
