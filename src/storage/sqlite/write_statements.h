#pragma once
// The statements of writes.cpp: captures, hand-made entries, edits, pins, usage counts and
// deletion. The full-text rows they change are in fts_rows.h.

namespace brindlemoor::storage::sqlite {

// A new entry (Save, CreateManualEntry): unpinned, never used; the four encrypted columns are
// NULL unless it is a secret.
inline constexpr const char* kInsertEntry = R"sql(
INSERT INTO clipboard_entries (id, content_preview, content_full, encrypted_data,
                               encrypted_data_key, nonce, key_nonce, type, hash, title,
                               created_at, is_pinned)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)
)sql";

// The link of an entry (?1) to its type's tag (?2). A capture's link must be new; a hand-made
// entry's and an imported one's may already stand.
inline constexpr const char* kLinkToTag = "INSERT INTO entry_tags (entry_id, tag_id) VALUES (?, ?)";
inline constexpr const char* kLinkToTagUnlessLinked =
    "INSERT OR IGNORE INTO entry_tags (entry_id, tag_id) VALUES (?, ?)";

inline constexpr const char* kTypeOfEntry = "SELECT type FROM clipboard_entries WHERE id=?";

inline constexpr const char* kUpdateContent = R"sql(
UPDATE clipboard_entries SET content_full=?, content_preview=?, hash=? WHERE id=?
)sql";

inline constexpr const char* kUpdateTitle = "UPDATE clipboard_entries SET title=? WHERE id=?";

inline constexpr const char* kSetPinned = "UPDATE clipboard_entries SET is_pinned=? WHERE id=?";

inline constexpr const char* kRecordUsage = R"sql(
UPDATE clipboard_entries
SET usage_count = usage_count + 1, last_used_at = CURRENT_TIMESTAMP
WHERE id = ?
)sql";

// What deleting an entry must know first: its type, its content (an image's file path) and
// whether it is the only entry with its hash (two pictures accepted in the same second share one
// file, and both carry the digest of its path as their hash).
inline constexpr const char* kEntryToDelete = R"sql(
SELECT type, COALESCE(content_full, ''),
       NOT EXISTS (SELECT 1 FROM clipboard_entries AS other
                   WHERE other.hash = clipboard_entries.hash AND other.id <> clipboard_entries.id)
FROM clipboard_entries
WHERE id=?
)sql";

inline constexpr const char* kDeleteEntry = "DELETE FROM clipboard_entries WHERE id=?";

}  // namespace brindlemoor::storage::sqlite
