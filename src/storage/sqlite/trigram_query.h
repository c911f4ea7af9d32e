#pragma once
// Turns a search text into a full-text query for the trigram table that picks candidate entries.
// The search itself is a LIKE "%text%" on the entries; the trigram query only has to find a
// superset of the rows that LIKE accepts, so that the LIKE can decide among few rows.

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::storage::sqlite {

// At most this many trigrams go into one query: enough to be selective, few enough that a huge
// search text costs no more than a short one.
inline constexpr size_t kMaxQueryTrigrams = 12;

// An FTS5 query ("t1" AND "t2" ...) that every row matching LIKE '%text%' matches, built from
// the trigrams of the literal runs of `text` (the parts between the wildcards "%" and "_").
// Nothing when no run has three characters, or when the text holds a NUL byte (LIKE reads text
// only up to the first NUL, the trigram table past it).
std::optional<std::string> trigramQueryFor(std::string_view text);

}  // namespace brindlemoor::storage::sqlite
