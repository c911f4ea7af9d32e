#pragma once
// What the whole lists (queries.cpp) and the pages of a list (pages.cpp) share beyond their
// statements: reading entries from list rows, telling what a failure in the trigram table means,
// and the size of the vault that their plans weigh the indexes against.

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "storage/entry.h"
#include "storage/sqlite/connection.h"

namespace brindlemoor::storage::sqlite {

// The entry of a list row whose first eight columns are those of the list statements: id,
// content_preview, type, COALESCE(title,''), created_at, is_pinned, usage_count,
// COALESCE(last_used_at,'').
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
