#pragma once
// The statements of secrets.cpp: retyping entries into and out of the encrypted form, reading an
// entry's text for pasting, and scrubbing what a removed secret leaves in the file.

namespace brindlemoor::storage::sqlite {

inline constexpr const char* kSecretColumnsOf = R"sql(
SELECT encrypted_data, encrypted_data_key, nonce, key_nonce FROM clipboard_entries WHERE id=?
)sql";

// An entry crossing the secret boundary: new id, hash, type, preview and content, and the four
// encrypted columns (NULL for an entry that is not secret), for the entry with the old id.
inline constexpr const char* kRewriteAcrossSecretBoundary = R"sql(
UPDATE clipboard_entries
SET id=?, hash=?, type=?, content_preview=?, content_full=?,
    encrypted_data=?, encrypted_data_key=?, nonce=?, key_nonce=?
WHERE id=?
)sql";
// The links point at the old id until their own update; checked at commit instead.
inline constexpr const char* kDeferForeignKeys = "PRAGMA defer_foreign_keys=ON";
inline constexpr const char* kMoveTagLinks = "UPDATE entry_tags SET entry_id=? WHERE entry_id=?";

// A retype between two plain types: the text stays, with the new type's preview.
inline constexpr const char* kRetypePlain = R"sql(
UPDATE clipboard_entries
SET type=?, content_preview=?, content_full=?,
    encrypted_data=NULL, encrypted_data_key=NULL, nonce=NULL, key_nonce=NULL
WHERE id=?
)sql";

// The full-text indexes merged into one segment each, which drops the terms of removed texts
// that older segments still hold.
inline constexpr const char* kMergeFtsSegments =
    "INSERT INTO clipboard_entries_fts(clipboard_entries_fts) VALUES('optimize')";
inline constexpr const char* kMergeTrigramSegments =
    "INSERT INTO clipboard_entries_trigram(clipboard_entries_trigram) VALUES('optimize')";
// Copies the write-ahead log into the file and empties it.
inline constexpr const char* kCheckpointAndTruncate = "PRAGMA wal_checkpoint(TRUNCATE)";

inline constexpr const char* kPasteTextOf = R"sql(
SELECT type, content_preview, COALESCE(content_full, content_preview)
FROM clipboard_entries
WHERE id=?
)sql";

// The entry that "paste the latest" takes: the first of the list's order, of any type or of one.
inline constexpr const char* kLatestEntry = R"sql(
SELECT id, type, content_preview, COALESCE(content_full, content_preview)
FROM clipboard_entries
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
ORDER BY is_pinned DESC, created_at DESC
LIMIT 1
)sql";

inline constexpr const char* kLatestEntryOfType = R"sql(
SELECT id, type, content_preview, COALESCE(content_full, content_preview)
FROM clipboard_entries
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
  AND type=?
ORDER BY is_pinned DESC, created_at DESC
LIMIT 1
)sql";

}  // namespace brindlemoor::storage::sqlite
