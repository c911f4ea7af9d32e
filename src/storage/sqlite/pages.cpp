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

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>

#include "storage/errors.h"
#include "storage/sqlite/list_statements.h"
#include "storage/sqlite/page_cursor.h"
#include "storage/sqlite/store.h"
#include "storage/sqlite/trigram_query.h"

namespace brindlemoor::storage::sqlite {
namespace {

// Parameters, numbered alike in every statement of this file.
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

// The list columns, then the pin flag and the sort key that the order and the cursor use.
#define PAGE_COLUMNS \
  BRINDLEMOOR_LIST_COLUMNS ", (is_pinned = 1) AS pin_flag, usage_count * ?12 AS sort_key"
constexpr int kIdColumn = 0, kCreatedColumn = 4, kPinFlagColumn = 8, kSortKeyColumn = 9;

#define PAGE_ROWS(from) \
  "SELECT " PAGE_COLUMNS " FROM clipboard_entries " from " WHERE " BRINDLEMOOR_NOT_EXPIRED

constexpr const char* kPlainRows = PAGE_ROWS("");
constexpr const char* kOrderIndexRows = PAGE_ROWS("INDEXED BY " BRINDLEMOOR_ORDER_INDEX);
constexpr const char* kTypeOrderIndexRows = PAGE_ROWS("INDEXED BY " BRINDLEMOOR_TYPE_ORDER_INDEX);
constexpr const char* kCreatedIndexRows = PAGE_ROWS("INDEXED BY " BRINDLEMOOR_CREATED_INDEX);
// NOT INDEXED keeps the planner on the rowid lookups of the candidates.
constexpr const char* kCandidateRows =
    "SELECT " PAGE_COLUMNS
    " FROM clipboard_entries NOT INDEXED WHERE rowid IN (SELECT rowid FROM " BRINDLEMOOR_TRIGRAM
    " WHERE " BRINDLEMOOR_TRIGRAM " MATCH ?5) AND " BRINDLEMOOR_NOT_EXPIRED;

// The candidates as a test of the rowid, which an index holds: a walk of the order index tests
// it before it reads the row.
constexpr const char* kCandidateTest = " AND rowid IN (SELECT rowid FROM " BRINDLEMOOR_TRIGRAM
                                       " WHERE " BRINDLEMOOR_TRIGRAM " MATCH ?5)";
constexpr const char* kPinnedOnly = " AND is_pinned = 1";
// The rows after a key. The walk's form is a range of the order index (pin flags 0 and 1 only);
// the sorting form compares the order's own terms.
constexpr const char* kAfterWalk = " AND (is_pinned, created_at, id) < (?6, ?8, ?9)";
constexpr const char* kAfterSorted =
    " AND ((is_pinned = 1), usage_count * ?12, created_at, id) < (?6, ?7, ?8, ?9)";
constexpr const char* kWalkOrder = " ORDER BY is_pinned DESC, created_at DESC, id DESC";
constexpr const char* kSortedOrder =
    " ORDER BY pin_flag DESC, sort_key DESC, created_at DESC, id DESC";

// The newest entries of ListEntries, chosen by its own order (the raw pin value first), with
// the id deciding among equal creation times.
constexpr const char* kNewestFirst = " ORDER BY is_pinned DESC, created_at DESC, id DESC LIMIT ?11";

// Whether any pin value is other than 0 and 1: three lookups at the ends and the middle of the
// order index.
constexpr const char* kOtherPinValues =
    "SELECT (SELECT max(is_pinned) FROM clipboard_entries) > 1 OR (SELECT min(is_pinned) FROM "
    "clipboard_entries) < 0 OR EXISTS (SELECT 1 FROM clipboard_entries WHERE is_pinned > 0 AND "
    "is_pinned < 1)";

constexpr const char* kCandidatesCapped = "SELECT count(*) FROM (SELECT 1 FROM " BRINDLEMOOR_TRIGRAM
                                          " WHERE " BRINDLEMOOR_TRIGRAM " MATCH ?1 LIMIT ?2)";
constexpr const char* kLastRowid = "SELECT COALESCE(max(rowid), 0) FROM clipboard_entries";
// The rows of one type, counted up to a cap.
constexpr const char* kTypeRowsCapped =
    "SELECT count(*) FROM (SELECT 1 FROM clipboard_entries INDEXED BY " BRINDLEMOOR_TYPE_ORDER_INDEX
    " WHERE type = ?1 LIMIT ?2)";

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

// The conditions of the plan's rows after its source's own.
std::string conditions(const Plan& plan) {
  std::string out;
  if (plan.candidateTest) out += kCandidateTest;
  if (plan.window) out += BRINDLEMOOR_WINDOW;
  if (plan.match == Match::kLike) out += BRINDLEMOOR_SEARCH;
  if (plan.match == Match::kLongLike) out += BRINDLEMOOR_SEARCH_BY(BRINDLEMOOR_LONG_LIKE);
  if (plan.typed) out += BRINDLEMOOR_TYPE_FILTER;
  if (plan.pinnedOnly) out += kPinnedOnly;
  if (plan.after) out += plan.walk ? kAfterWalk : kAfterSorted;
  return out;
}

// The plan's rows, without order or limit; `compound` tells whether they are a UNION.
std::string rowsOf(const Plan& plan, bool& compound) {
  compound = false;
  switch (plan.source) {
    case Source::kPlain:
      return kPlainRows + conditions(plan);
    case Source::kOrderIndex:
      return (plan.typed ? kTypeOrderIndexRows : kOrderIndexRows) + conditions(plan);
    case Source::kCandidates:
      return kCandidateRows + conditions(plan);
    case Source::kWindowUnion: {
      // The pinned entries, the secret entries that are not pinned, and the other entries inside
      // the bounds: disjoint, and together exactly the window's rows. Where every pin flag is 0
      // or 1, "= 0" says the same as "IS NOT 1" and lets the indexes give their rows in order.
      const std::string extra = conditions(plan);
      std::string pinned = kOrderIndexRows + std::string(" AND is_pinned = 1") + extra;
      if (plan.pinnedOnly) return pinned;
      compound = true;
      const char* unpinned = plan.walk ? " AND is_pinned = 0" : " AND is_pinned IS NOT 1";
      return pinned + " UNION ALL " + kTypeOrderIndexRows + " AND type = 'secret'" + unpinned +
             extra + " UNION ALL " + kCreatedIndexRows +
             " AND created_at >= ?1 AND created_at <= ?2" + unpinned + " AND type IS NOT 'secret'" +
             extra;
    }
    case Source::kNewestCapped: {
      std::string newest =
          plan.indexes ? (plan.typed ? kTypeOrderIndexRows : kOrderIndexRows) : kPlainRows;
      if (plan.typed) newest += BRINDLEMOOR_TYPE_FILTER;
      std::string out = "SELECT * FROM (" + newest + kNewestFirst + ") WHERE 1";
      if (plan.pinnedOnly) out += kPinnedOnly;
      if (plan.after) out += kAfterSorted;
      return out;
    }
  }
  return {};
}

std::string pageStatement(const Plan& plan) {
  bool compound = false;
  std::string rows = rowsOf(plan, compound);
  if (compound) rows = "SELECT * FROM (" + rows + ")";
  return rows + (plan.walk ? kWalkOrder : kSortedOrder) + " LIMIT ?10";
}

std::string countStatement(Plan plan) {
  plan.after = false;
  bool compound = false;
  return "SELECT count(*) FROM (" + rowsOf(plan, compound) + ")";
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
