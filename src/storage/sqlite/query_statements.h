#pragma once
// The statements of queries.cpp: the whole lists, the search, the vault's counts, the tags and
// one entry's content; and the capped counts with which both its search and the pages of a list
// (pages.cpp) decide whether an index or the trigram candidates pay off.
//
// Every list, search and count keeps only the rows whose expiry time has not passed:
// "(expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)". The list statements return the eight
// columns that entryFromRow reads (list_rows.h), and number their parameters alike: the window's
// bounds ?1 and ?2, the search pattern ?3, the type ?4, and ?5 for the limit of the newest
// entries or the trigram query of the candidates. Values only ever travel as these parameters.
//
// Each list comes in the forms its caller picks from. The plain forms serve while the speed
// objects (speed_statements.h) are missing or not yet built. The indexed forms name their index:
// the newest entries are a walk of the order index; a day window is the union of three disjoint
// parts, each served by an index (the pinned entries; the secret entries that are not pinned; the
// other entries inside the bounds). "IS NOT" is the exact negation of "=" there (NULL included),
// so the parts together hold exactly the rows of the plain window condition, and the few rows of
// a window are then sorted into the same order.
//
// Pinned and secret entries belong to every window. The bounds are compared with created_at as
// text: the clock readings of the bounds against the stored UTC texts. The search pattern is
// tested with LIKE, or, for a pattern longer than LIKE accepts, with long_like (long_like.h),
// which matches the same way.

namespace brindlemoor::storage::sqlite {

// ---- ListEntries: the newest entries ----

inline constexpr const char* kNewestEntries = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,'')
FROM clipboard_entries
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
ORDER BY is_pinned DESC, created_at DESC
LIMIT ?5
)sql";

inline constexpr const char* kNewestEntriesOfType = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,'')
FROM clipboard_entries
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
  AND type = ?4
ORDER BY is_pinned DESC, created_at DESC
LIMIT ?5
)sql";

inline constexpr const char* kNewestEntriesByOrderIndex = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,'')
FROM clipboard_entries INDEXED BY clipboard_entries_pinned_created
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
ORDER BY is_pinned DESC, created_at DESC
LIMIT ?5
)sql";

inline constexpr const char* kNewestEntriesOfTypeByTypeIndex = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,'')
FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
  AND type = ?4
ORDER BY is_pinned DESC, created_at DESC
LIMIT ?5
)sql";

// ---- ListEntriesByDate: the entries of a day window ----

inline constexpr const char* kWindowEntries = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,'')
FROM clipboard_entries
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
  AND (is_pinned = 1 OR type = 'secret' OR (created_at >= ?1 AND created_at <= ?2))
ORDER BY is_pinned DESC, created_at DESC
)sql";

inline constexpr const char* kWindowEntriesOfType = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,'')
FROM clipboard_entries
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
  AND (is_pinned = 1 OR type = 'secret' OR (created_at >= ?1 AND created_at <= ?2))
  AND type = ?4
ORDER BY is_pinned DESC, created_at DESC
)sql";

inline constexpr const char* kWindowUnion = R"sql(
SELECT * FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,'')
  FROM clipboard_entries INDEXED BY clipboard_entries_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND is_pinned = 1
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,'')
  FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND type = 'secret' AND is_pinned IS NOT 1
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,'')
  FROM clipboard_entries INDEXED BY idx_clipboard_entries_created_at
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND created_at >= ?1 AND created_at <= ?2 AND is_pinned IS NOT 1 AND type IS NOT 'secret'
)
ORDER BY is_pinned DESC, created_at DESC
)sql";

inline constexpr const char* kWindowUnionOfType = R"sql(
SELECT * FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,'')
  FROM clipboard_entries INDEXED BY clipboard_entries_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND is_pinned = 1
    AND type = ?4
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,'')
  FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND type = 'secret' AND is_pinned IS NOT 1
    AND type = ?4
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,'')
  FROM clipboard_entries INDEXED BY idx_clipboard_entries_created_at
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND created_at >= ?1 AND created_at <= ?2 AND is_pinned IS NOT 1 AND type IS NOT 'secret'
    AND type = ?4
)
ORDER BY is_pinned DESC, created_at DESC
)sql";

// ---- SearchEntriesByDate: the entries of a day window that match the pattern ----

inline constexpr const char* kWindowSearch = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,'')
FROM clipboard_entries
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
  AND (is_pinned = 1 OR type = 'secret' OR (created_at >= ?1 AND created_at <= ?2))
  AND ( (type = 'secret' AND title LIKE ?3)
     OR (type != 'secret' AND (title LIKE ?3 OR content_preview LIKE ?3
                               OR content_full LIKE ?3)) )
ORDER BY is_pinned DESC, created_at DESC
)sql";

inline constexpr const char* kWindowSearchOfType = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,'')
FROM clipboard_entries
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
  AND (is_pinned = 1 OR type = 'secret' OR (created_at >= ?1 AND created_at <= ?2))
  AND ( (type = 'secret' AND title LIKE ?3)
     OR (type != 'secret' AND (title LIKE ?3 OR content_preview LIKE ?3
                               OR content_full LIKE ?3)) )
  AND type = ?4
ORDER BY is_pinned DESC, created_at DESC
)sql";

// A pattern too long for LIKE: the plain statement with long_like, whatever the window.
inline constexpr const char* kWindowLongSearch = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,'')
FROM clipboard_entries
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
  AND (is_pinned = 1 OR type = 'secret' OR (created_at >= ?1 AND created_at <= ?2))
  AND ( (type = 'secret' AND long_like(?3, title))
     OR (type != 'secret' AND (long_like(?3, title) OR long_like(?3, content_preview)
                               OR long_like(?3, content_full))) )
ORDER BY is_pinned DESC, created_at DESC
)sql";

inline constexpr const char* kWindowLongSearchOfType = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,'')
FROM clipboard_entries
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
  AND (is_pinned = 1 OR type = 'secret' OR (created_at >= ?1 AND created_at <= ?2))
  AND ( (type = 'secret' AND long_like(?3, title))
     OR (type != 'secret' AND (long_like(?3, title) OR long_like(?3, content_preview)
                               OR long_like(?3, content_full))) )
  AND type = ?4
ORDER BY is_pinned DESC, created_at DESC
)sql";

// A narrow window: its three index-served parts, each tested against the pattern.
inline constexpr const char* kWindowUnionSearch = R"sql(
SELECT * FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,'')
  FROM clipboard_entries INDEXED BY clipboard_entries_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND is_pinned = 1
    AND ( (type = 'secret' AND title LIKE ?3)
       OR (type != 'secret' AND (title LIKE ?3 OR content_preview LIKE ?3
                                 OR content_full LIKE ?3)) )
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,'')
  FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND type = 'secret' AND is_pinned IS NOT 1
    AND ( (type = 'secret' AND title LIKE ?3)
       OR (type != 'secret' AND (title LIKE ?3 OR content_preview LIKE ?3
                                 OR content_full LIKE ?3)) )
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,'')
  FROM clipboard_entries INDEXED BY idx_clipboard_entries_created_at
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND created_at >= ?1 AND created_at <= ?2 AND is_pinned IS NOT 1 AND type IS NOT 'secret'
    AND ( (type = 'secret' AND title LIKE ?3)
       OR (type != 'secret' AND (title LIKE ?3 OR content_preview LIKE ?3
                                 OR content_full LIKE ?3)) )
)
ORDER BY is_pinned DESC, created_at DESC
)sql";

inline constexpr const char* kWindowUnionSearchOfType = R"sql(
SELECT * FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,'')
  FROM clipboard_entries INDEXED BY clipboard_entries_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND is_pinned = 1
    AND ( (type = 'secret' AND title LIKE ?3)
       OR (type != 'secret' AND (title LIKE ?3 OR content_preview LIKE ?3
                                 OR content_full LIKE ?3)) )
    AND type = ?4
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,'')
  FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND type = 'secret' AND is_pinned IS NOT 1
    AND ( (type = 'secret' AND title LIKE ?3)
       OR (type != 'secret' AND (title LIKE ?3 OR content_preview LIKE ?3
                                 OR content_full LIKE ?3)) )
    AND type = ?4
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,'')
  FROM clipboard_entries INDEXED BY idx_clipboard_entries_created_at
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND created_at >= ?1 AND created_at <= ?2 AND is_pinned IS NOT 1 AND type IS NOT 'secret'
    AND ( (type = 'secret' AND title LIKE ?3)
       OR (type != 'secret' AND (title LIKE ?3 OR content_preview LIKE ?3
                                 OR content_full LIKE ?3)) )
    AND type = ?4
)
ORDER BY is_pinned DESC, created_at DESC
)sql";

// Few trigram candidates: the candidates (their rowids), filtered by the plain conditions. NOT
// INDEXED keeps the planner on the rowid lookups of the candidates.
inline constexpr const char* kCandidateSearch = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,'')
FROM clipboard_entries NOT INDEXED
WHERE rowid IN (SELECT rowid FROM clipboard_entries_trigram
                WHERE clipboard_entries_trigram MATCH ?5)
  AND (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
  AND (is_pinned = 1 OR type = 'secret' OR (created_at >= ?1 AND created_at <= ?2))
  AND ( (type = 'secret' AND title LIKE ?3)
     OR (type != 'secret' AND (title LIKE ?3 OR content_preview LIKE ?3
                               OR content_full LIKE ?3)) )
ORDER BY is_pinned DESC, created_at DESC
)sql";

inline constexpr const char* kCandidateSearchOfType = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,'')
FROM clipboard_entries NOT INDEXED
WHERE rowid IN (SELECT rowid FROM clipboard_entries_trigram
                WHERE clipboard_entries_trigram MATCH ?5)
  AND (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
  AND (is_pinned = 1 OR type = 'secret' OR (created_at >= ?1 AND created_at <= ?2))
  AND ( (type = 'secret' AND title LIKE ?3)
     OR (type != 'secret' AND (title LIKE ?3 OR content_preview LIKE ?3
                               OR content_full LIKE ?3)) )
  AND type = ?4
ORDER BY is_pinned DESC, created_at DESC
)sql";

// ---- Capped counts for the plans (here and in pages.cpp) ----
// Each stops at its cap, so that the count itself stays cheap.

// The rows inside a window's bounds (?1, ?2), up to ?3.
inline constexpr const char* kWindowRowsCapped = R"sql(
SELECT count(*) FROM (
  SELECT 1 FROM clipboard_entries INDEXED BY idx_clipboard_entries_created_at
  WHERE created_at >= ?1 AND created_at <= ?2
  LIMIT ?3
)
)sql";

// The trigram candidates of query ?1, up to ?2.
inline constexpr const char* kCandidatesCapped = R"sql(
SELECT count(*) FROM (
  SELECT 1 FROM clipboard_entries_trigram
  WHERE clipboard_entries_trigram MATCH ?1
  LIMIT ?2
)
)sql";

// ---- The vault's counts, the tags and one entry's content ----

// The entries of each type (GetVaultStats).
inline constexpr const char* kEntriesPerType = R"sql(
SELECT type, COUNT(*)
FROM clipboard_entries
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
GROUP BY type
)sql";

inline constexpr const char* kPinnedEntryCount = R"sql(
SELECT COUNT(*)
FROM clipboard_entries
WHERE is_pinned = 1 AND (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
)sql";

// No ORDER BY: storage order, which is the built-in order for files this system created.
inline constexpr const char* kAllTags = R"sql(
SELECT id, name, COALESCE(label, name), COALESCE(color, ''), COALESCE(bg_color, ''),
       COALESCE(icon, '')
FROM tags
)sql";

inline constexpr const char* kTagIdsOfEntry = "SELECT tag_id FROM entry_tags WHERE entry_id=?";

// An entry's type and its full content, the preview standing in for a missing one.
inline constexpr const char* kTypeAndContent = R"sql(
SELECT type, COALESCE(content_full, content_preview) FROM clipboard_entries WHERE id=?
)sql";

}  // namespace brindlemoor::storage::sqlite
