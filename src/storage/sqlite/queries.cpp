// Entry queries: the lists, the search, the counts, the tags and one entry's full content.

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>

#include "storage/errors.h"
#include "storage/sqlite/list_rows.h"
#include "storage/sqlite/query_statements.h"
#include "storage/sqlite/rows.h"
#include "storage/sqlite/store.h"
#include "storage/sqlite/trigram_query.h"

namespace brindlemoor::storage::sqlite {
namespace {

// The two forms of one statement: with and without the type filter.
struct StatementPair {
  const char* all;
  const char* ofType;
  const char* pick(bool filtered) const { return filtered ? ofType : all; }
};

constexpr StatementPair kWindowPlain = {kWindowEntries, kWindowEntriesOfType};
constexpr StatementPair kWindowIndexed = {kWindowUnion, kWindowUnionOfType};
constexpr StatementPair kSearchPlain = {kWindowSearch, kWindowSearchOfType};
constexpr StatementPair kSearchLongPattern = {kWindowLongSearch, kWindowLongSearchOfType};
constexpr StatementPair kSearchIndexed = {kWindowUnionSearch, kWindowUnionSearchOfType};
constexpr StatementPair kSearchCandidates = {kCandidateSearch, kCandidateSearchOfType};

// Runs a window statement: bounds as parameters 1 and 2, the pattern as 3, the type as 4, the
// trigram query as 5 (each only when the statement has it).
base::Result<std::vector<Entry>> runWindowStatement(
    Connection& conn, const char* sql, const std::string& start, const std::string& end,
    const std::string* pattern, std::string_view type, const std::string* trigramQuery = nullptr) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return base::fail(stmt.error());
  stmt->bindAll(start, end);
  if (pattern != nullptr) stmt->bind(3, *pattern);
  if (isValidType(type)) stmt->bind(4, type);
  if (trigramQuery != nullptr) stmt->bind(5, *trigramQuery);
  return collectEntries(*stmt);
}

}  // namespace

Entry entryFromRow(const Statement& row) {
  return Entry{.ID = row.text(0),
               .ContentPreview = row.text(1),
               .Type = row.text(2),
               .Title = row.text(3),
               .CreatedAt = base::presentCreatedAt(row.text(4)),
               .IsPinned = row.int64(5) == 1,
               .UsageCount = row.int64(6),
               .LastUsedAt = row.text(7)};
}

base::Result<std::vector<Entry>> collectEntries(Statement& stmt) {
  std::vector<Entry> entries;
  for (;;) {
    auto row = stmt.step();
    if (!row) return base::fail(row.error());
    if (!*row) return entries;
    entries.push_back(entryFromRow(stmt));
  }
}

TrigramFailure classify(const base::Error& err) {
  if (is(err, ErrCanceled())) return TrigramFailure::kReturn;
  if (err.message().starts_with("fts5: ")) return TrigramFailure::kFallBack;
  if (err.message().find("malformed") != std::string::npos) return TrigramFailure::kRebuild;
  return TrigramFailure::kReturn;
}

base::Result<std::int64_t> quarterOfVault(Connection& conn) {
  auto lastRowid = queryInt(conn, kLastRowid);
  if (!lastRowid) return base::fail(lastRowid.error());
  return *lastRowid / 4 + 1;
}

base::Result<std::vector<Entry>> Store::ListEntries(const base::Context& ctx, int limit,
                                                    std::string_view type) {
  if (limit <= 0) limit = 20;
  bool filtered = isValidType(type);
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  const char* sql;
  if (listIndexesReady_) {
    sql = filtered ? kNewestEntriesOfTypeByTypeIndex : kNewestEntriesByOrderIndex;
  } else {
    sql = filtered ? kNewestEntriesOfType : kNewestEntries;
  }
  auto stmt = (*conn)->prepare(sql);
  if (!stmt) return base::fail(stmt.error());
  if (filtered) stmt->bind(4, type);
  stmt->bind(5, limit);
  return collectEntries(*stmt);
}

base::Result<std::vector<Entry>> Store::ListEntriesByDate(const base::Context& ctx,
                                                          const base::Time& start,
                                                          const base::Time& end,
                                                          std::string_view type) {
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  // Each bound is written in its own zone, without conversion to UTC.
  const StatementPair& form = listIndexesReady_ ? kWindowIndexed : kWindowPlain;
  return runWindowStatement(**conn, form.pick(isValidType(type)), base::formatStored(start),
                            base::formatStored(end), nullptr, type);
}

base::Result<std::vector<Entry>> Store::SearchEntriesByDate(const base::Context& ctx,
                                                            std::string_view query,
                                                            const base::Time& start,
                                                            const base::Time& end,
                                                            std::string_view type) {
  // The text goes in unchanged: "%" and "_" in it act as wildcards (no escape is declared).
  std::string pattern = fmt::format("%{}%", query);
  std::string startText = base::formatStored(start);
  std::string endText = base::formatStored(end);
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  // SQLite refuses a LIKE pattern over its limit on the first row it tests; such a search is
  // answered by the same match outside LIKE.
  if (pattern.size() > static_cast<size_t>((*conn)->likePatternLimit())) {
    return runWindowStatement(**conn, kSearchLongPattern.pick(isValidType(type)), startText,
                              endText, &pattern, type);
  }
  if (auto found = searchByTrigrams(**conn, query, pattern, startText, endText, type)) {
    return std::move(*found);
  }
  // The window's indexes pay off for a narrow window; across most of the vault the plain
  // statement's scan in storage order is faster.
  bool narrow = false;
  if (listIndexesReady_) {
    auto cap = quarterOfVault(**conn);
    if (!cap) return base::fail(cap.error());
    auto windowRows = queryInt(**conn, kWindowRowsCapped,
                               [&](Statement& s) { s.bindAll(startText, endText, *cap); });
    if (!windowRows) return base::fail(windowRows.error());
    narrow = *windowRows < *cap;
  }
  const StatementPair& form = narrow ? kSearchIndexed : kSearchPlain;
  return runWindowStatement(**conn, form.pick(isValidType(type)), startText, endText, &pattern,
                            type);
}

std::optional<base::Result<std::vector<Entry>>> Store::searchByTrigrams(
    Connection& conn, std::string_view query, const std::string& pattern, const std::string& start,
    const std::string& end, std::string_view type) {
  if (!trigramReady_) return std::nullopt;
  std::optional<std::string> trigramQuery = trigramQueryFor(query);
  if (!trigramQuery) return std::nullopt;

  // The candidates pay off while they are few: fewer than a quarter of the entries, and (with
  // the window indexes at hand) fewer than the rows of the window. Both counts stop early.
  auto cap = quarterOfVault(conn);
  if (!cap) return base::Result<std::vector<Entry>>(base::fail(cap.error()));
  auto candidates =
      queryInt(conn, kCandidatesCapped, [&](Statement& s) { s.bindAll(*trigramQuery, *cap); });
  if (!candidates) return failedThroughTrigrams(candidates.error());
  if (*candidates >= *cap) return std::nullopt;
  if (listIndexesReady_) {
    auto windowRows = queryInt(conn, kWindowRowsCapped,
                               [&](Statement& s) { s.bindAll(start, end, *candidates); });
    if (!windowRows) return base::Result<std::vector<Entry>>(base::fail(windowRows.error()));
    if (*windowRows < *candidates) return std::nullopt;
  }

  auto found = runWindowStatement(conn, kSearchCandidates.pick(isValidType(type)), start, end,
                                  &pattern, type, &*trigramQuery);
  if (found) return found;
  return failedThroughTrigrams(found.error());
}

std::optional<base::Result<std::vector<Entry>>> Store::failedThroughTrigrams(
    const base::Error& err) {
  if (fallsBackFromTrigrams(err)) return std::nullopt;
  return base::Result<std::vector<Entry>>(base::fail(err));
}

bool Store::fallsBackFromTrigrams(const base::Error& err) {
  switch (classify(err)) {
    case TrigramFailure::kReturn:
      return false;
    case TrigramFailure::kRebuild:
      searchIndexFailed(err);
      return true;
    case TrigramFailure::kFallBack:
      break;
  }
  return true;
}

base::Result<std::map<std::string, std::int64_t>> Store::GetVaultStats(const base::Context& ctx) {
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  std::map<std::string, std::int64_t> stats;
  std::int64_t total = 0;
  {
    auto stmt = (*conn)->prepare(kEntriesPerType);
    if (!stmt) return base::fail(stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return base::fail(row.error());
      if (!*row) break;
      stats[stmt->text(0)] = stmt->int64(1);
      total += stmt->int64(1);
    }
  }
  stats["total"] = total;
  // The pinned count is a nicety: its failure leaves the key out. A cancelled caller gets the
  // cancellation, not counts that merely look complete.
  if (auto stmt = (*conn)->prepare(kPinnedEntryCount)) {
    if (auto row = stmt->step(); row && *row) stats["pinned"] = stmt->int64(0);
  }
  if (ctx.cancelled()) return base::fail(ErrCanceled());
  return stats;
}

base::Result<std::vector<Tag>> Store::GetAvailableTags(const base::Context& ctx) {
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  auto stmt = (*conn)->prepare(kAllTags);
  if (!stmt) return base::fail(stmt.error());
  std::vector<Tag> tags;
  for (;;) {
    auto row = stmt->step();
    if (!row) return base::fail(row.error());
    if (!*row) return tags;
    tags.push_back(Tag{stmt->text(0), stmt->text(1), stmt->text(2), stmt->text(3), stmt->text(4),
                       stmt->text(5)});
  }
}

base::Result<std::vector<std::string>> Store::GetEntryTags(const base::Context& ctx,
                                                           std::string_view id) {
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  auto stmt = (*conn)->prepare(kTagIdsOfEntry);
  if (!stmt) return base::fail(stmt.error());
  stmt->bindAll(id);
  std::vector<std::string> ids;
  for (;;) {
    auto row = stmt->step();
    if (!row) return base::fail(row.error());
    if (!*row) return ids;
    ids.push_back(stmt->text(0));
  }
}

base::Result<std::pair<std::string, std::string>> Store::GetFullContent(const base::Context& ctx,
                                                                        std::string_view id) {
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  return typeAndContentOn(**conn, id);
}

base::Result<std::pair<std::string, std::string>> Store::typeAndContentOn(Connection& conn,
                                                                          std::string_view id) {
  auto stmt = conn.prepare(kTypeAndContent);
  if (!stmt) return base::fail(stmt.error());
  auto row = stmt->bindAll(id).step();
  if (!row) return base::fail(row.error());
  if (!*row) return base::fail(ErrNoRows());
  return std::pair{stmt->text(0), stmt->text(1)};
}

}  // namespace brindlemoor::storage::sqlite
