#pragma once
// The statements of pages.cpp: a page of a list and the list's count, in each form the plan of a
// request may choose (see the top of pages.cpp), and the lookups the plan makes first.
//
// Parameters are numbered alike in every statement here, and only ever carry the values:
//   ?1, ?2   the window's bounds, as in the list statements (query_statements.h)
//   ?3       the search pattern
//   ?4       the type
//   ?5       the trigram query
//   ?6..?9   the key of the row the page follows: pin flag, sort key, created_at, id
//   ?10      the page's limit
//   ?11      the cap of the newest entries (ListEntries' limit)
//   ?12      the sort key's factor on usage_count: 0, 1 or -1
//
// Every page statement returns the eight list columns (list_rows.h), then the pin flag and the
// sort key that its order and the cursor use. Rows are always ordered pinned first (is_pinned =
// 1), then by the sort key, then newest first (created_at as stored), then by id descending. The
// walking forms serve that order straight from an order index, and stop as soon as the page is
// full; they are used only while every pin flag is 0 or 1. The sorting forms order by the flag as
// tested.
//
// A list's conditions come in every combination (a day window, a search by LIKE or long_like, a
// type, pinned entries only, the rows after a cursor, only trigram candidates), so the page and
// count statements below are written whole except for them: each has the mark kConditionsMark
// where withConditions puts the list's conditions, chosen from the fixed clauses at the end of
// this file. That is the one place where a statement text is put together.

#include <span>
#include <string>
#include <string_view>

namespace brindlemoor::storage::sqlite {

// Where a page or count statement takes the conditions of the list's rows. A comment, so that
// the statement also reads as SQL with no conditions.
inline constexpr std::string_view kConditionsMark = "/* conditions */";

// `statement` with `conditions` (clauses of this file, each "AND ...") at each of its marks, in
// the order given.
std::string withConditions(std::string_view statement,
                           std::span<const std::string_view> conditions);

// ---- Pages of a list ----

// The plain table, read whole and sorted: while the speed objects are not built, or for a search
// that no index or candidate list serves.
inline constexpr std::string_view kPageFromTable = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
FROM clipboard_entries
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP) /* conditions */
ORDER BY pin_flag DESC, sort_key DESC, created_at DESC, id DESC
LIMIT ?10
)sql";

// The order index walked newest first, each row tested until the page is full.
inline constexpr std::string_view kPageWalkingOrderIndex = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
FROM clipboard_entries INDEXED BY clipboard_entries_pinned_created
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP) /* conditions */
ORDER BY is_pinned DESC, created_at DESC, id DESC
LIMIT ?10
)sql";

// A list of pinned entries, found through the order index and sorted.
inline constexpr std::string_view kPageSortedFromOrderIndex = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
FROM clipboard_entries INDEXED BY clipboard_entries_pinned_created
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP) /* conditions */
ORDER BY pin_flag DESC, sort_key DESC, created_at DESC, id DESC
LIMIT ?10
)sql";

// The type's order index walked newest first (the type filter is among the conditions).
inline constexpr std::string_view kPageWalkingTypeOrderIndex = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP) /* conditions */
ORDER BY is_pinned DESC, created_at DESC, id DESC
LIMIT ?10
)sql";

// The rows of one type (or its pinned ones), read through the type's order index and sorted.
inline constexpr std::string_view kPageSortedFromTypeOrderIndex = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP) /* conditions */
ORDER BY pin_flag DESC, sort_key DESC, created_at DESC, id DESC
LIMIT ?10
)sql";

// The trigram candidates of a search, read and sorted. NOT INDEXED keeps the planner on the
// rowid lookups of the candidates.
inline constexpr std::string_view kPageFromCandidates = R"sql(
SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
       COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
FROM clipboard_entries NOT INDEXED
WHERE rowid IN (SELECT rowid FROM clipboard_entries_trigram
                WHERE clipboard_entries_trigram MATCH ?5)
  AND (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP) /* conditions */
ORDER BY pin_flag DESC, sort_key DESC, created_at DESC, id DESC
LIMIT ?10
)sql";

// A day window as the union of its three disjoint parts (as ListEntriesByDate reads it): the
// pinned entries, the secret entries that are not pinned, and the other entries inside the
// bounds; each part carries the conditions. Walked, every part is read in its index's order and
// the union merged: where every pin flag is 0 or 1, "= 0" says the same as "IS NOT 1" and lets
// the indexes give their rows in order. (A list of pinned entries only never comes here: the
// order index serves it.)
inline constexpr std::string_view kPageWalkingWindowUnion = R"sql(
SELECT * FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries INDEXED BY clipboard_entries_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND is_pinned = 1 /* conditions */
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND type = 'secret' AND is_pinned = 0 /* conditions */
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries INDEXED BY idx_clipboard_entries_created_at
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND created_at >= ?1 AND created_at <= ?2 AND is_pinned = 0 AND type IS NOT 'secret'
    /* conditions */
)
ORDER BY is_pinned DESC, created_at DESC, id DESC
LIMIT ?10
)sql";

// The same union read whole and sorted, for any pin value ("IS NOT 1" is the exact negation of
// "= 1", NULL included).
inline constexpr std::string_view kPageSortedFromWindowUnion = R"sql(
SELECT * FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries INDEXED BY clipboard_entries_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND is_pinned = 1 /* conditions */
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND type = 'secret' AND is_pinned IS NOT 1 /* conditions */
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries INDEXED BY idx_clipboard_entries_created_at
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND created_at >= ?1 AND created_at <= ?2 AND is_pinned IS NOT 1 AND type IS NOT 'secret'
    /* conditions */
)
ORDER BY pin_flag DESC, sort_key DESC, created_at DESC, id DESC
LIMIT ?10
)sql";

// The list without a window: the newest ?11 entries as ListEntries chooses them, by its own
// order (the raw pin value first) with the id deciding among equal creation times; then paged in
// the request's order. The pinned filter and the cursor apply to the chosen entries, the type
// filter to the choice itself.
inline constexpr std::string_view kPageOfNewest = R"sql(
SELECT * FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
  ORDER BY is_pinned DESC, created_at DESC, id DESC
  LIMIT ?11
) WHERE 1 /* conditions */
ORDER BY pin_flag DESC, sort_key DESC, created_at DESC, id DESC
LIMIT ?10
)sql";

inline constexpr std::string_view kPageOfNewestOfType = R"sql(
SELECT * FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND type = ?4
  ORDER BY is_pinned DESC, created_at DESC, id DESC
  LIMIT ?11
) WHERE 1 /* conditions */
ORDER BY pin_flag DESC, sort_key DESC, created_at DESC, id DESC
LIMIT ?10
)sql";

inline constexpr std::string_view kPageOfNewestByOrderIndex = R"sql(
SELECT * FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries INDEXED BY clipboard_entries_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
  ORDER BY is_pinned DESC, created_at DESC, id DESC
  LIMIT ?11
) WHERE 1 /* conditions */
ORDER BY pin_flag DESC, sort_key DESC, created_at DESC, id DESC
LIMIT ?10
)sql";

inline constexpr std::string_view kPageOfNewestOfTypeByTypeIndex = R"sql(
SELECT * FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND type = ?4
  ORDER BY is_pinned DESC, created_at DESC, id DESC
  LIMIT ?11
) WHERE 1 /* conditions */
ORDER BY pin_flag DESC, sort_key DESC, created_at DESC, id DESC
LIMIT ?10
)sql";

// ---- Counts of a list: the rows of the page statements, without cursor, order or limit ----

inline constexpr std::string_view kCountFromTable = R"sql(
SELECT count(*) FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP) /* conditions */
)
)sql";

inline constexpr std::string_view kCountFromOrderIndex = R"sql(
SELECT count(*) FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries INDEXED BY clipboard_entries_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP) /* conditions */
)
)sql";

inline constexpr std::string_view kCountFromTypeOrderIndex = R"sql(
SELECT count(*) FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP) /* conditions */
)
)sql";

inline constexpr std::string_view kCountFromCandidates = R"sql(
SELECT count(*) FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries NOT INDEXED
  WHERE rowid IN (SELECT rowid FROM clipboard_entries_trigram
                  WHERE clipboard_entries_trigram MATCH ?5)
    AND (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP) /* conditions */
)
)sql";

inline constexpr std::string_view kCountFromWindowUnion = R"sql(
SELECT count(*) FROM (
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries INDEXED BY clipboard_entries_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND is_pinned = 1 /* conditions */
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND type = 'secret' AND is_pinned IS NOT 1 /* conditions */
  UNION ALL
  SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
         COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
  FROM clipboard_entries INDEXED BY idx_clipboard_entries_created_at
  WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    AND created_at >= ?1 AND created_at <= ?2 AND is_pinned IS NOT 1 AND type IS NOT 'secret'
    /* conditions */
)
)sql";

inline constexpr std::string_view kCountOfNewest = R"sql(
SELECT count(*) FROM (
  SELECT * FROM (
    SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
           COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
    FROM clipboard_entries
    WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    ORDER BY is_pinned DESC, created_at DESC, id DESC
    LIMIT ?11
  ) WHERE 1 /* conditions */
)
)sql";

inline constexpr std::string_view kCountOfNewestOfType = R"sql(
SELECT count(*) FROM (
  SELECT * FROM (
    SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
           COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
    FROM clipboard_entries
    WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
      AND type = ?4
    ORDER BY is_pinned DESC, created_at DESC, id DESC
    LIMIT ?11
  ) WHERE 1 /* conditions */
)
)sql";

inline constexpr std::string_view kCountOfNewestByOrderIndex = R"sql(
SELECT count(*) FROM (
  SELECT * FROM (
    SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
           COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
    FROM clipboard_entries INDEXED BY clipboard_entries_pinned_created
    WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
    ORDER BY is_pinned DESC, created_at DESC, id DESC
    LIMIT ?11
  ) WHERE 1 /* conditions */
)
)sql";

inline constexpr std::string_view kCountOfNewestOfTypeByTypeIndex = R"sql(
SELECT count(*) FROM (
  SELECT * FROM (
    SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
           COALESCE(last_used_at,''), (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key
    FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
    WHERE (expires_at IS NULL OR expires_at > CURRENT_TIMESTAMP)
      AND type = ?4
    ORDER BY is_pinned DESC, created_at DESC, id DESC
    LIMIT ?11
  ) WHERE 1 /* conditions */
)
)sql";

// ---- The conditions of a list's rows, in the order they are put at a mark ----

// Only trigram candidates: a test of the rowid, which an index holds, so that a walk makes it
// before it reads the row.
inline constexpr std::string_view kOnlyCandidates =
    "AND rowid IN (SELECT rowid FROM clipboard_entries_trigram "
    "WHERE clipboard_entries_trigram MATCH ?5)";
inline constexpr std::string_view kInsideWindow =
    "AND (is_pinned = 1 OR type = 'secret' OR (created_at >= ?1 AND created_at <= ?2))";
inline constexpr std::string_view kMatchingLike =
    "AND ( (type = 'secret' AND title LIKE ?3) OR (type != 'secret' AND (title LIKE ?3 OR "
    "content_preview LIKE ?3 OR content_full LIKE ?3)) )";
inline constexpr std::string_view kMatchingLongLike =
    "AND ( (type = 'secret' AND long_like(?3, title)) OR (type != 'secret' AND (long_like(?3, "
    "title) OR long_like(?3, content_preview) OR long_like(?3, content_full))) )";
inline constexpr std::string_view kOfType = "AND type = ?4";
inline constexpr std::string_view kPinnedOnly = "AND is_pinned = 1";
// The rows after the cursor's key. The walking form is a range of the order index (pin flags 0
// and 1 only); the sorting form compares the order's own terms.
inline constexpr std::string_view kAfterKeyWalked =
    "AND (is_pinned, created_at, id) < (?6, ?8, ?9)";
inline constexpr std::string_view kAfterKeySorted =
    "AND ((is_pinned = 1), usage_count * ?12, created_at, id) < (?6, ?7, ?8, ?9)";

// ---- What the plan looks up first ----

// Whether any pin value is other than 0 and 1: three lookups at the ends and the middle of the
// order index.
inline constexpr const char* kOtherPinValues = R"sql(
SELECT (SELECT max(is_pinned) FROM clipboard_entries) > 1
    OR (SELECT min(is_pinned) FROM clipboard_entries) < 0
    OR EXISTS (SELECT 1 FROM clipboard_entries WHERE is_pinned > 0 AND is_pinned < 1)
)sql";

// The rows of type ?1, counted up to ?2.
inline constexpr const char* kTypeRowsCapped = R"sql(
SELECT count(*) FROM (
  SELECT 1 FROM clipboard_entries INDEXED BY clipboard_entries_type_pinned_created
  WHERE type = ?1
  LIMIT ?2
)
)sql";

}  // namespace brindlemoor::storage::sqlite
