#pragma once
// The pieces of the list and search statements that the whole lists (queries.cpp) and the pages
// of a list (pages.cpp) share, and the helpers both read their rows and plan with. Every piece
// is a constant of the program; values only ever travel as bound parameters.

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "storage/entry.h"
#include "storage/sqlite/connection.h"
#include "storage/sqlite/long_like.h"
#include "storage/sqlite/rows.h"
#include "storage/sqlite/speed_objects.h"

namespace brindlemoor::storage::sqlite {

#define BRINDLEMOOR_LIST_COLUMNS                                                        \
  "id, content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count, " \
  "COALESCE(last_used_at,'')"

// The plain statements, used while the speed objects are missing or not yet built.
#define BRINDLEMOOR_BASE_SELECTION \
  "SELECT " BRINDLEMOOR_LIST_COLUMNS " FROM clipboard_entries WHERE " BRINDLEMOOR_NOT_EXPIRED

// Pinned and secret entries belong to every window. The bounds are compared with created_at as
// text: the clock readings of the bounds against the stored UTC texts.
#define BRINDLEMOOR_WINDOW \
  " AND (is_pinned = 1 OR type = 'secret' OR (created_at >= ?1 AND created_at <= ?2))"

// The search pattern is parameter 3 wherever it appears. MATCHES(column) is the test of one
// column against it: LIKE, or for a pattern longer than LIKE accepts, the same match by
// long_like.
#define BRINDLEMOOR_SEARCH_BY(MATCHES)                                                    \
  " AND ( (type = 'secret' AND " MATCHES("title") ") OR (type != 'secret' AND (" MATCHES( \
      "title") " OR " MATCHES("content_preview") " OR " MATCHES("content_full") ")) )"
#define BRINDLEMOOR_LIKE(column) column " LIKE ?3"
#define BRINDLEMOOR_LONG_LIKE(column) BRINDLEMOOR_LONG_LIKE_FUNCTION "(?3, " column ")"
#define BRINDLEMOOR_SEARCH BRINDLEMOOR_SEARCH_BY(BRINDLEMOOR_LIKE)

#define BRINDLEMOOR_TYPE_FILTER " AND type = ?4"
#define BRINDLEMOOR_ORDER " ORDER BY is_pinned DESC, created_at DESC"

// The indexed forms. The newest entries are a walk of the order index. A window is the union of
// three disjoint parts, each served by an index: the pinned entries; the secret entries that are
// not pinned; the other entries inside the bounds. "IS NOT" is the exact negation of "=" here
// (NULL included), so the parts together hold exactly the rows of the window condition above;
// the few rows of a window are then sorted into the same order.
#define BRINDLEMOOR_INDEXED_SELECTION(index)                                     \
  "SELECT " BRINDLEMOOR_LIST_COLUMNS " FROM clipboard_entries INDEXED BY " index \
  " WHERE " BRINDLEMOOR_NOT_EXPIRED
#define BRINDLEMOOR_WINDOW_UNION(extra) \
  "SELECT * FROM (" BRINDLEMOOR_INDEXED_SELECTION(BRINDLEMOOR_ORDER_INDEX) " AND is_pinned = " \
  "1" extra " UNION ALL " BRINDLEMOOR_INDEXED_SELECTION(                                      \
      BRINDLEMOOR_TYPE_ORDER_INDEX) " AND type = 'secret' AND is_pinned IS NOT 1" extra       \
      " UNION ALL " BRINDLEMOOR_INDEXED_SELECTION(                                            \
          BRINDLEMOOR_CREATED_INDEX) " AND created_at >= ?1 AND created_at <= ?2 AND "        \
                                     "is_pinned IS NOT 1 AND type IS NOT 'secret'" extra      \
                                     ")" BRINDLEMOOR_ORDER

// The search through the trigram table: its candidates, filtered by the plain conditions. NOT
// INDEXED keeps the planner on the rowid lookups of the candidates.
#define BRINDLEMOOR_CANDIDATE_SELECTION                                                        \
  "SELECT " BRINDLEMOOR_LIST_COLUMNS                                                           \
  " FROM clipboard_entries NOT INDEXED WHERE rowid IN (SELECT rowid FROM " BRINDLEMOOR_TRIGRAM \
  " WHERE " BRINDLEMOOR_TRIGRAM " MATCH ?5) AND " BRINDLEMOOR_NOT_EXPIRED

// The rows inside a window's bounds, counted up to a cap (so the count itself stays cheap).
inline constexpr const char* kWindowRowsCapped =
    "SELECT count(*) FROM (SELECT 1 FROM clipboard_entries INDEXED BY " BRINDLEMOOR_CREATED_INDEX
    " WHERE created_at >= ?1 AND created_at <= ?2 LIMIT ?3)";

// The entry of a list row whose first eight columns are BRINDLEMOOR_LIST_COLUMNS.
Entry entryFromRow(const Statement& row);
// Every row of a list statement as entries.
base::Result<std::vector<Entry>> collectEntries(Statement& stmt);

// What a failure on the way through the trigram table means. Damaged data ("database disk image
// is malformed") and a query the table refuses ("fts5: ...") leave the answer to the plain
// statement, and damage also has the table rebuilt; anything else (a cancellation, a failing
// disk) is the caller's error, as it would be from the plain statement.
enum class TrigramFailure { kReturn, kFallBack, kRebuild };
TrigramFailure classify(const base::Error& err);

// One more than a quarter of the entries, as the last rowid tells it without a scan: the count
// up to which a narrowing index or the trigram candidates still beat a scan in storage order.
base::Result<std::int64_t> quarterOfVault(Connection& conn);

}  // namespace brindlemoor::storage::sqlite
