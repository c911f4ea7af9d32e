// Pages of a list and its count. A page is read after the key of the last row of the page
// before it (a keyset, carried in the cursor), so that each page costs about as much as its own
// rows, not as every row before it. Which statement reads the rows is chosen per request:
//
// - the walk of an order index, testing the list's conditions row by row and stopping as soon
//   as the page is full: the first rows of a list whose rows are common, newest first;
// - the union of the three index-served pieces of a day window (as ListEntriesByDate reads
//   them), when the window is small next to the vault: walked in order the same way, or read
//   whole and sorted;
// - either of these passing over every entry that is not a trigram candidate of the search (a
//   test on the index entry alone, before the row is read), when the candidates are neither few
//   nor most of the vault;
// - the trigram candidates of a search, read and sorted, when they are few;
// - the plain statement, while the speed objects are not built (or for a search pattern longer
//   than LIKE takes).
//
// Every form yields the same rows in the same order: pinned entries first (is_pinned = 1), then
// by the order's key, then newest first (created_at as stored), then by id descending. The walk
// serves that order straight from the index only while every pin flag is 0 or 1, which is all
// the program writes; a vault holding any other value is read with the sorting forms, which
// order by the flag as tested.
//
// The statements of every form are in page_statements.h.

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/errors.h"
#include "storage/sqlite/list_rows.h"
#include "storage/sqlite/page_cursor.h"
#include "storage/sqlite/page_statements.h"
#include "storage/sqlite/query_statements.h"
#include "storage/sqlite/rows.h"
#include "storage/sqlite/store.h"
#include "storage/sqlite/trigram_query.h"

namespace brindlemoor::storage::sqlite {

std::string withConditions(std::string_view statement,
                           std::span<const std::string_view> conditions) {
  std::string joined;
  for (std::string_view condition : conditions) {
    if (!joined.empty()) joined += ' ';
    joined += condition;
  }
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = statement.find(kConditionsMark); at != std::string_view::npos;
       at = statement.find(kConditionsMark, from)) {
    out.append(statement.substr(from, at - from)).append(joined);
    from = at + kConditionsMark.size();
  }
  return out.append(statement.substr(from));
}

namespace {

// Parameters, numbered alike in every statement of page_statements.h.
enum Param : int {
  kStart = 1,  // the window's bounds, as in the list statements
  kEnd = 2,
  kPattern = 3,
  kType = 4,
  kTrigramQuery = 5,
  kAfterPinned = 6,  // the key of the row the page follows
  kAfterKey = 7,
  kAfterCreated = 8,
  kAfterId = 9,
  kLimit = 10,
  kCap = 11,        // ListEntries' limit, for the list of the newest entries
  kDirection = 12,  // the sort key's factor on usage_count: 0, 1 or -1
};

// The columns of a page row that the cursor's key is made of (the eight list columns, then
// pin_flag and sort_key).
constexpr int kIdColumn = 0, kCreatedColumn = 4, kPinFlagColumn = 8, kSortKeyColumn = 9;

enum class Source {
  kPlain,         // the plain table
  kOrderIndex,    // the order index (with the type filter, the type's order index)
  kCandidates,    // the trigram candidates
  kWindowUnion,   // the three pieces of a day window
  kNewestCapped,  // the newest `cap` entries (the list without window and search)
};
enum class Match { kNone, kLike, kLongLike };

struct Plan {
  Source source = Source::kPlain;
  bool walk = false;     // the order index's order, read straight from it
  bool window = false;   // the window condition (the window union carries it in each piece)
  bool indexes = false;  // the list indexes may be used (the newest entries)
  Match match = Match::kNone;
  bool candidateTest = false;  // only trigram candidates (for the walks and the window union)
  bool typed = false;
  bool pinnedOnly = false;
  bool after = false;
};

// The conditions of the plan's rows after its statement's own, in their fixed order. The newest
// entries' type filter is part of their statement, ahead of the cap.
std::vector<std::string_view> conditions(const Plan& plan) {
  std::vector<std::string_view> out;
  if (plan.candidateTest) out.push_back(kOnlyCandidates);
  if (plan.window) out.push_back(kInsideWindow);
  if (plan.match == Match::kLike) out.push_back(kMatchingLike);
  if (plan.match == Match::kLongLike) out.push_back(kMatchingLongLike);
  if (plan.typed && plan.source != Source::kNewestCapped) out.push_back(kOfType);
  if (plan.pinnedOnly) out.push_back(kPinnedOnly);
  if (plan.after) out.push_back(plan.walk ? kAfterKeyWalked : kAfterKeySorted);
  return out;
}

// The newest entries' statement (page or count) for the plan's type filter and indexes.
std::string_view newestStatement(const Plan& plan, bool count) {
  if (!plan.indexes) {
    if (plan.typed) return count ? kCountOfNewestOfType : kPageOfNewestOfType;
    return count ? kCountOfNewest : kPageOfNewest;
  }
  if (plan.typed) return count ? kCountOfNewestOfTypeByTypeIndex : kPageOfNewestOfTypeByTypeIndex;
  return count ? kCountOfNewestByOrderIndex : kPageOfNewestByOrderIndex;
}

// The page statement of the plan, before its conditions. Only the order indexes and the window
// union are walked: the plan walks only while the list indexes exist, and the candidates are
// always sorted.
std::string_view pageStatementOf(const Plan& plan) {
  switch (plan.source) {
    case Source::kPlain:
      return kPageFromTable;
    case Source::kOrderIndex:
      if (plan.typed) return plan.walk ? kPageWalkingTypeOrderIndex : kPageSortedFromTypeOrderIndex;
      return plan.walk ? kPageWalkingOrderIndex : kPageSortedFromOrderIndex;
    case Source::kCandidates:
      return kPageFromCandidates;
    case Source::kWindowUnion:
      return plan.walk ? kPageWalkingWindowUnion : kPageSortedFromWindowUnion;
    case Source::kNewestCapped:
      return newestStatement(plan, false);
  }
  return kPageFromTable;
}

// The count statement of the plan, before its conditions.
std::string_view countStatementOf(const Plan& plan) {
  switch (plan.source) {
    case Source::kPlain:
      return kCountFromTable;
    case Source::kOrderIndex:
      return plan.typed ? kCountFromTypeOrderIndex : kCountFromOrderIndex;
    case Source::kCandidates:
      return kCountFromCandidates;
    case Source::kWindowUnion:
      return kCountFromWindowUnion;
    case Source::kNewestCapped:
      return newestStatement(plan, true);
  }
  return kCountFromTable;
}

std::string pageStatement(const Plan& plan) {
  return withConditions(pageStatementOf(plan), conditions(plan));
}

// A count reads the rows of every page at once: no cursor, and the sorting form's rows (a count
// never walks).
std::string countStatement(Plan plan) {
  plan.after = false;
  plan.walk = false;
  return withConditions(countStatementOf(plan), conditions(plan));
}

bool usesTrigrams(const Plan& plan) {
  return plan.source == Source::kCandidates || plan.candidateTest;
}

// The values a statement of this file is bound with; those a statement lacks are not bound.
struct Values {
  std::string start, end;
  std::string pattern;
  std::string type;
  std::optional<std::string> trigramQuery;
  std::optional<PageKey> after;
  int cap = 0;
  int direction = 0;
};

void bindValues(Statement& stmt, const Values& values, const Plan& plan) {
  if (plan.window || plan.source == Source::kWindowUnion) {
    stmt.bind(kStart, values.start);
    stmt.bind(kEnd, values.end);
  }
  if (plan.match != Match::kNone) stmt.bind(kPattern, values.pattern);
  if (plan.typed) stmt.bind(kType, values.type);
  if (usesTrigrams(plan)) stmt.bind(kTrigramQuery, *values.trigramQuery);
  if (plan.after && values.after) {
    stmt.bind(kAfterPinned, values.after->pinned ? 1 : 0);
    stmt.bind(kAfterKey, values.after->sortKey);
    stmt.bind(kAfterCreated, values.after->createdAt);
    stmt.bind(kAfterId, values.after->id);
  }
  if (plan.source == Source::kNewestCapped) stmt.bind(kCap, values.cap);
  stmt.bind(kDirection, values.direction);
}

int directionOf(ListOrder order) {
  switch (order) {
    case ListOrder::kMostUsed:
      return 1;
    case ListOrder::kLeastUsed:
      return -1;
    case ListOrder::kNewest:
      break;
  }
  return 0;
}

// Where the candidates pay off for a page that a walk could serve. Reading the candidates' rows
// costs about their number of row reads; a walk about limit * rows / matches, and the matches are
// at most the candidates. A walk that passes over the entries that are not candidates reads only
// index entries until the page is full, at a small fraction of a row read each, but must first
// list every candidate.
// - Below `sorted`, the candidates' rows are read and sorted.
// - Below `walked`, the walk passes over the entries that are not candidates; from there on the
//   candidates are so many that listing them costs more than the plain walk over common rows
//   (twice the balance point: their count over-states the matches).
struct CandidateBudget {
  std::int64_t sorted;
  std::int64_t walked;
};
CandidateBudget candidateBudget(int limit, std::int64_t rows) {
  const double balance = std::sqrt(double(limit + 1) * double(rows));
  return {static_cast<std::int64_t>(balance / 8) + 1, static_cast<std::int64_t>(2 * balance) + 1};
}

// What the store knows when it plans: which speed objects may be used, and the request.
struct PlanInput {
  const ListQuery& list;
  ListOrder order;
  int limit;  // 0 when counting
  bool after;
  bool listIndexes;
  bool trigrams;  // the trigram table is complete, and this attempt may use it
};

// Chooses the statement for a page (or the count) of `in.list`; see the top of this file. Fails
// with a statement's error; `touchedTrigrams` tells whether it came from the trigram table.
base::Result<Plan> planFor(Connection& conn, const PlanInput& in, const Values& values,
                           bool& touchedTrigrams) {
  Plan plan;
  plan.typed = isValidType(in.list.type);
  plan.pinnedOnly = in.list.pinnedOnly;
  plan.after = in.after;
  plan.indexes = in.listIndexes;
  if (!in.list.window) {
    plan.source = Source::kNewestCapped;
    return plan;
  }

  bool walkable = false;
  if (in.listIndexes && in.order == ListOrder::kNewest && in.limit > 0) {
    auto otherPins = queryInt(conn, kOtherPinValues);
    if (!otherPins) return base::fail(otherPins.error());
    walkable = *otherPins == 0;
  }
  if (!in.list.search.empty()) {
    plan.match = values.pattern.size() > static_cast<size_t>(conn.likePatternLimit())
                     ? Match::kLongLike
                     : Match::kLike;
  }

  // The pinned entries are few, and every window holds them all: the order index finds them.
  if (plan.pinnedOnly && in.listIndexes) {
    plan.source = Source::kOrderIndex;
    plan.window = true;
    plan.walk = walkable;
    return plan;
  }
  if (plan.match == Match::kNone) {
    plan.source = in.listIndexes ? Source::kWindowUnion : Source::kPlain;
    plan.window = !in.listIndexes;
    plan.walk = walkable;
    return plan;
  }
  plan.window = true;
  if (plan.match == Match::kLongLike) return plan;  // the plain statement

  // A search. The window union pays off while the window is narrow: under a quarter of the
  // vault for a list read whole; for a walk, under what a walk of the vault reads for a page
  // (the rows inside the bounds, counted up to that).
  auto lastRowid = queryInt(conn, kLastRowid);
  if (!lastRowid) return base::fail(lastRowid.error());
  const std::int64_t quarter = *lastRowid / 4 + 1;
  const CandidateBudget forWalk = candidateBudget(in.limit, *lastRowid);
  const std::int64_t wide = walkable ? std::min(quarter, forWalk.walked) : quarter;
  std::int64_t windowRows = wide;
  if (in.listIndexes) {
    auto counted = queryInt(conn, kWindowRowsCapped,
                            [&](Statement& s) { s.bindAll(values.start, values.end, wide); });
    if (!counted) return base::fail(counted.error());
    windowRows = *counted;
  }
  const bool narrow = windowRows < wide;
  // The rows the chosen form reads for a list read whole (a quarter of the vault standing for
  // "most of it").
  std::int64_t sourceRows = quarter;
  if (in.listIndexes && narrow) {
    plan.source = Source::kWindowUnion;
    plan.window = false;
    sourceRows = windowRows;
  } else if (walkable) {
    plan.source = Source::kOrderIndex;
  } else if (in.listIndexes && plan.typed) {
    // A list read whole through its type's order index reads that type's rows only, out of
    // storage order: worth it while they are under a quarter of the vault.
    auto typeRows =
        queryInt(conn, kTypeRowsCapped, [&](Statement& s) { s.bindAll(values.type, quarter); });
    if (!typeRows) return base::fail(typeRows.error());
    if (*typeRows < quarter) {
      plan.source = Source::kOrderIndex;
      sourceRows = *typeRows;
    }
  }
  plan.walk = walkable;

  // The candidates: read and sorted while they are fewer than the rows the chosen form reads
  // (or, for a walk, than its budget); or tested on the index entries that the walk, the window
  // union or the type's index give, while listing them costs less than reading without them.
  if (!in.trigrams || !values.trigramQuery) return plan;
  const bool tested = plan.source == Source::kWindowUnion || plan.source == Source::kOrderIndex;
  const std::int64_t sorted = walkable ? forWalk.sorted : sourceRows;
  const std::int64_t budget = tested ? wide : sorted;
  touchedTrigrams = true;
  auto candidates = queryInt(conn, kCandidatesCapped,
                             [&](Statement& s) { s.bindAll(*values.trigramQuery, budget); });
  if (!candidates) return base::fail(candidates.error());
  touchedTrigrams = false;
  if (*candidates < sorted) {
    plan.source = Source::kCandidates;
    plan.window = true;
    plan.walk = false;
  } else if (*candidates < budget) {
    plan.candidateTest = true;
  }
  return plan;
}

// The search values of a list: its LIKE pattern and trigram query.
Values valuesOf(const ListQuery& list, ListOrder order) {
  Values values;
  if (list.window) {
    // Each bound is written in its own zone, without conversion to UTC.
    values.start = base::formatStored(list.window->start);
    values.end = base::formatStored(list.window->end);
  }
  if (!list.search.empty()) {
    // The text goes in unchanged: "%" and "_" in it act as wildcards (no escape is declared).
    values.pattern = fmt::format("%{}%", list.search);
    values.trigramQuery = trigramQueryFor(list.search);
  }
  values.type = list.type;
  values.cap = list.cap > 0 ? list.cap : 20;  // as ListEntries reads its limit
  values.direction = directionOf(order);
  return values;
}

PageKey keyOfRow(const Statement& row, ListOrder order) {
  return PageKey{.order = order,
                 .pinned = row.int64(kPinFlagColumn) == 1,
                 .sortKey = row.value(kSortKeyColumn),
                 .createdAt = row.value(kCreatedColumn),
                 .id = row.value(kIdColumn)};
}

// Reads one page by the plan: one row more than the page holds tells whether another follows.
base::Result<EntryPage> readPage(Connection& conn, const Plan& plan, const Values& values,
                                 ListOrder order, int limit) {
  auto stmt = conn.prepare(pageStatement(plan));
  if (!stmt) return base::fail(stmt.error());
  bindValues(*stmt, values, plan);
  stmt->bind(kLimit, std::int64_t{limit} + 1);
  EntryPage page;
  std::optional<PageKey> last;  // the cursor, once a row follows the last one kept
  for (;;) {
    auto row = stmt->step();
    if (!row) return base::fail(row.error());
    if (!*row) return page;
    if (static_cast<int>(page.entries.size()) == limit) {
      page.next = encodeCursor(*last);
      return page;
    }
    page.entries.push_back(entryFromRow(*stmt));
    last = keyOfRow(*stmt, order);
  }
}

}  // namespace

base::Result<EntryPage> Store::ListPage(const base::Context& ctx, const PageRequest& request) {
  if (request.limit < 1) return base::fail("page limit must be at least 1");
  if (!request.list.search.empty() && !request.list.window) {
    return base::fail("a search needs a time window");
  }
  Values values = valuesOf(request.list, request.order);
  if (!request.after.empty()) {
    auto key = decodeCursor(request.after, request.order);
    if (!key) return base::fail(key.error());
    values.after = std::move(*key);
  }
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  // A failure inside the trigram table leaves the page to the other forms.
  for (bool trigrams : {trigramReady_.load(), false}) {
    bool touchedTrigrams = false;
    PlanInput in{request.list,
                 request.order,
                 request.limit,
                 values.after.has_value(),
                 listIndexesReady_.load(),
                 trigrams};
    auto plan = planFor(**conn, in, values, touchedTrigrams);
    base::Result<EntryPage> page =
        plan ? readPage(**conn, *plan, values, request.order, request.limit)
             : base::Result<EntryPage>(base::fail(plan.error()));
    touchedTrigrams = touchedTrigrams || (plan && usesTrigrams(*plan));
    if (page || !touchedTrigrams || !fallsBackFromTrigrams(page.error())) return page;
  }
  return base::fail("no statement could read the page");
}

base::Result<std::int64_t> Store::CountList(const base::Context& ctx, const ListQuery& list) {
  if (!list.search.empty() && !list.window) return base::fail("a search needs a time window");
  Values values = valuesOf(list, ListOrder::kNewest);
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  for (bool trigrams : {trigramReady_.load(), false}) {
    bool touchedTrigrams = false;
    PlanInput in{list, ListOrder::kNewest, 0, false, listIndexesReady_.load(), trigrams};
    auto plan = planFor(**conn, in, values, touchedTrigrams);
    base::Result<std::int64_t> count = base::fail("");
    if (plan) {
      count = queryInt(**conn, countStatement(*plan).c_str(),
                       [&](Statement& s) { bindValues(s, values, *plan); });
    } else {
      count = base::fail(plan.error());
    }
    touchedTrigrams = touchedTrigrams || (plan && usesTrigrams(*plan));
    if (count || !touchedTrigrams || !fallsBackFromTrigrams(count.error())) return count;
  }
  return base::fail("no statement could count the list");
}

}  // namespace brindlemoor::storage::sqlite
