#pragma once
// The statements of retention.cpp: the janitor's deletes of expired entries and of entries past
// the auto-clean policy.
//
// Each kind of delete has one condition, written out in each of its statements:
// - expired: "is_pinned = 0 AND expires_at IS NOT NULL AND expires_at <= ?", the cutoff time
//   its one parameter;
// - past the policy: "is_pinned = 0 AND type != 'secret' AND usage_count <= ? AND created_at <
//   datetime('now', '-' || ? || ' days')", the usage threshold its first parameter and the number
//   of days its second.
//
// First a test of whether any entry meets the condition. The deletes of the full-text rows scan
// that whole table (without the full-text entry index), which in a large vault takes seconds and
// holds the writer (and so every capture) all the while; when the indexed test finds nothing to
// delete they are skipped, with the same outcome.
//
// Then the files of the image entries to delete, less those an entry that stays still names:
// two pictures accepted in the same second share one file, and both entries carry the digest of
// its path as their hash (a locked picture too). Inside the sub-query the condition's bare column
// names are those of `keeper`, so its parameters come twice.

#include "storage/sqlite/rows.h"

namespace brindlemoor::storage::sqlite {

// ---- Expired entries ----

inline constexpr const char* kAnyExpired = R"sql(
SELECT EXISTS (
  SELECT 1 FROM clipboard_entries
  WHERE is_pinned = 0 AND expires_at IS NOT NULL AND expires_at <= ?
)
)sql";

inline constexpr const char* kFilesOfExpired = R"sql(
SELECT DISTINCT content_full
FROM clipboard_entries
WHERE is_pinned = 0 AND expires_at IS NOT NULL AND expires_at <= ?
  AND type = 'image'
  AND NOT EXISTS (
    SELECT 1 FROM clipboard_entries AS keeper
    WHERE keeper.hash = clipboard_entries.hash
      AND (is_pinned = 0 AND expires_at IS NOT NULL AND expires_at <= ?) IS NOT 1)
)sql";

inline constexpr IndexedStatement kDeleteFtsOfExpired = {
    .plain = R"sql(
DELETE FROM clipboard_entries_fts
WHERE entry_id IN ( SELECT id FROM clipboard_entries
                    WHERE is_pinned = 0 AND expires_at IS NOT NULL AND expires_at <= ? )
)sql",
    .indexed = R"sql(
DELETE FROM clipboard_entries_fts
WHERE rowid IN (SELECT id FROM clipboard_entries_fts_content
                INDEXED BY clipboard_entries_fts_entry_id
                WHERE c0 IN ( SELECT id FROM clipboard_entries
                              WHERE is_pinned = 0 AND expires_at IS NOT NULL
                                AND expires_at <= ? ))
)sql",
};

inline constexpr const char* kDeleteExpired = R"sql(
DELETE FROM clipboard_entries
WHERE is_pinned = 0 AND expires_at IS NOT NULL AND expires_at <= ?
)sql";

// ---- Entries past the auto-clean policy ----

inline constexpr const char* kAnyPastPolicy = R"sql(
SELECT EXISTS (
  SELECT 1 FROM clipboard_entries
  WHERE is_pinned = 0 AND type != 'secret' AND usage_count <= ?
    AND created_at < datetime('now', '-' || ? || ' days')
)
)sql";

inline constexpr const char* kFilesPastPolicy = R"sql(
SELECT DISTINCT content_full
FROM clipboard_entries
WHERE is_pinned = 0 AND type != 'secret' AND usage_count <= ?
  AND created_at < datetime('now', '-' || ? || ' days')
  AND type = 'image'
  AND NOT EXISTS (
    SELECT 1 FROM clipboard_entries AS keeper
    WHERE keeper.hash = clipboard_entries.hash
      AND (is_pinned = 0 AND type != 'secret' AND usage_count <= ?
           AND created_at < datetime('now', '-' || ? || ' days')) IS NOT 1)
)sql";

inline constexpr IndexedStatement kDeleteFtsPastPolicy = {
    .plain = R"sql(
DELETE FROM clipboard_entries_fts
WHERE entry_id IN ( SELECT id FROM clipboard_entries
                    WHERE is_pinned = 0 AND type != 'secret' AND usage_count <= ?
                      AND created_at < datetime('now', '-' || ? || ' days') )
)sql",
    .indexed = R"sql(
DELETE FROM clipboard_entries_fts
WHERE rowid IN (SELECT id FROM clipboard_entries_fts_content
                INDEXED BY clipboard_entries_fts_entry_id
                WHERE c0 IN ( SELECT id FROM clipboard_entries
                              WHERE is_pinned = 0 AND type != 'secret' AND usage_count <= ?
                                AND created_at < datetime('now', '-' || ? || ' days') ))
)sql",
};

inline constexpr const char* kDeleteLinksPastPolicy = R"sql(
DELETE FROM entry_tags
WHERE entry_id IN ( SELECT id FROM clipboard_entries
                    WHERE is_pinned = 0 AND type != 'secret' AND usage_count <= ?
                      AND created_at < datetime('now', '-' || ? || ' days') )
)sql";

inline constexpr const char* kDeletePastPolicy = R"sql(
DELETE FROM clipboard_entries
WHERE is_pinned = 0 AND type != 'secret' AND usage_count <= ?
  AND created_at < datetime('now', '-' || ? || ' days')
)sql";

}  // namespace brindlemoor::storage::sqlite
