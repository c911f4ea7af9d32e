#pragma once
// The statements of export.cpp: the raw rows of an export and the writes of an import. An
// imported entry's tag link and full-text row are written with kLinkToTagUnlessLinked
// (write_statements.h) and kInsertFtsRow (fts_rows.h).

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlemoor::storage::sqlite {

// The rows an export lists for the chosen types, in the list's order, with the expiry filter: the
// rowid, whether the row is a secret, and whether it lacks a title (such a row cannot be
// exported). The types are its parameters, one "?" each at the mark; exportListStatement puts
// them there.
inline constexpr std::string_view kExportListOfTypes = R"sql(
SELECT rowid, type = 'secret', title IS NULL
FROM clipboard_entries
WHERE type IN (/* one ? per type */)
  AND (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
ORDER BY is_pinned DESC, created_at DESC
)sql";
inline constexpr std::string_view kTypesMark = "/* one ? per type */";

// kExportListOfTypes for `types` types: the IN list is "?,?,...,?", never the types themselves.
std::string exportListStatement(std::size_t types);

// One exported row, by rowid, in the columns exportRowFrom reads.
inline constexpr const char* kExportRow = R"sql(
SELECT id, type, title, COALESCE(content_full, ''), content_preview, hash, is_pinned, created_at,
       usage_count, encrypted_data, encrypted_data_key, nonce, key_nonce
FROM clipboard_entries
WHERE rowid = ?
)sql";

// Whether any row carries a hash; every row counts, expired or not.
inline constexpr const char* kCountOfHash = "SELECT COUNT(1) FROM clipboard_entries WHERE hash = ?";

// An imported entry, with its own creation time, pin flag and usage count.
inline constexpr const char* kInsertImportedEntry = R"sql(
INSERT INTO clipboard_entries (id, content_preview, content_full, encrypted_data,
                               encrypted_data_key, nonce, key_nonce, type, hash, title,
                               created_at, is_pinned, usage_count)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
)sql";

// The writer's settings while an import batch holds it: commits that do not wait for the disk,
// and a log copied into the file every kImportCheckpointPages pages (about 32 MB with the usual
// 4 KiB pages, against SQLite's 1000 pages). What they were is read first and set back after.
inline constexpr const char* kReadSynchronous = "PRAGMA synchronous";
inline constexpr const char* kReadCheckpointPages = "PRAGMA wal_autocheckpoint";
inline constexpr const char* kSynchronousNormal = "PRAGMA synchronous=NORMAL";
inline constexpr int kImportCheckpointPages = 8192;
inline constexpr const char* kImportCheckpointSetting = "PRAGMA wal_autocheckpoint=8192";

}  // namespace brindlemoor::storage::sqlite
