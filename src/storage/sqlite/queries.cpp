// Entry queries: the lists, the search, the counts, the tags and one entry's full content.

#include <string>

#include "storage/errors.h"
#include "storage/sqlite/rows.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::storage::sqlite {
namespace {

#define BRINDLEMOOR_BASE_SELECTION                                                \
  "SELECT id, content_preview, type, COALESCE(title,''), created_at, is_pinned, " \
  "usage_count, COALESCE(last_used_at,'') FROM clipboard_entries WHERE " BRINDLEMOOR_NOT_EXPIRED

// Pinned and secret entries belong to every window. The bounds are compared with created_at as
// text: the clock readings of the bounds against the stored UTC texts.
#define BRINDLEMOOR_WINDOW \
  " AND (is_pinned = 1 OR type = 'secret' OR (created_at >= ? AND created_at <= ?))"

#define BRINDLEMOOR_SEARCH                                                               \
  " AND ( (type = 'secret' AND title LIKE ?) OR (type != 'secret' AND (title LIKE ? OR " \
  "content_preview LIKE ? OR content_full LIKE ?)) )"

#define BRINDLEMOOR_TYPE_FILTER " AND type = ?"
#define BRINDLEMOOR_ORDER " ORDER BY is_pinned DESC, created_at DESC"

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

}  // namespace

base::Result<std::vector<Entry>> Store::ListEntries(const base::Context& ctx, int limit,
                                                    std::string_view type) {
  if (limit <= 0) limit = 20;
  bool filtered = isValidType(type);
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  auto stmt = (*conn)->prepare(
      filtered ? BRINDLEMOOR_BASE_SELECTION BRINDLEMOOR_TYPE_FILTER BRINDLEMOOR_ORDER " LIMIT ?"
               : BRINDLEMOOR_BASE_SELECTION BRINDLEMOOR_ORDER " LIMIT ?");
  if (!stmt) return base::fail(stmt.error());
  if (filtered) {
    stmt->bindAll(type, limit);
  } else {
    stmt->bindAll(limit);
  }
  return collectEntries(*stmt);
}

base::Result<std::vector<Entry>> Store::ListEntriesByDate(const base::Context& ctx,
                                                          const base::Time& start,
                                                          const base::Time& end,
                                                          std::string_view type) {
  bool filtered = isValidType(type);
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  auto stmt = (*conn)->prepare(
      filtered
          ? BRINDLEMOOR_BASE_SELECTION BRINDLEMOOR_WINDOW BRINDLEMOOR_TYPE_FILTER BRINDLEMOOR_ORDER
          : BRINDLEMOOR_BASE_SELECTION BRINDLEMOOR_WINDOW BRINDLEMOOR_ORDER);
  if (!stmt) return base::fail(stmt.error());
  // Each bound is written in its own zone, without conversion to UTC.
  stmt->bindAll(base::formatStored(start), base::formatStored(end));
  if (filtered) stmt->bind(3, type);
  return collectEntries(*stmt);
}

base::Result<std::vector<Entry>> Store::SearchEntriesByDate(const base::Context& ctx,
                                                            std::string_view query,
                                                            const base::Time& start,
                                                            const base::Time& end,
                                                            std::string_view type) {
  bool filtered = isValidType(type);
  // The text goes in unchanged: "%" and "_" in it act as wildcards (no escape is declared).
  std::string pattern = "%" + std::string(query) + "%";
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  auto stmt = (*conn)->prepare(
      filtered
          ? BRINDLEMOOR_BASE_SELECTION BRINDLEMOOR_WINDOW BRINDLEMOOR_SEARCH BRINDLEMOOR_TYPE_FILTER
                BRINDLEMOOR_ORDER
          : BRINDLEMOOR_BASE_SELECTION BRINDLEMOOR_WINDOW BRINDLEMOOR_SEARCH BRINDLEMOOR_ORDER);
  if (!stmt) return base::fail(stmt.error());
  stmt->bindAll(base::formatStored(start), base::formatStored(end), pattern, pattern, pattern,
                pattern);
  if (filtered) stmt->bind(7, type);
  return collectEntries(*stmt);
}

base::Result<std::map<std::string, std::int64_t>> Store::GetVaultStats(const base::Context& ctx) {
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  std::map<std::string, std::int64_t> stats;
  std::int64_t total = 0;
  {
    auto stmt = (*conn)->prepare(
        "SELECT type, COUNT(*) FROM clipboard_entries WHERE " BRINDLEMOOR_NOT_EXPIRED
        " GROUP BY type");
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
  if (auto stmt = (*conn)->prepare("SELECT COUNT(*) FROM clipboard_entries WHERE is_pinned = 1 "
                                   "AND " BRINDLEMOOR_NOT_EXPIRED)) {
    if (auto row = stmt->step(); row && *row) stats["pinned"] = stmt->int64(0);
  }
  if (ctx.cancelled()) return base::fail(ErrCanceled());
  return stats;
}

base::Result<std::vector<Tag>> Store::GetAvailableTags(const base::Context& ctx) {
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  // No ORDER BY: storage order, which is the built-in order for files this system created.
  auto stmt = (*conn)->prepare(
      "SELECT id, name, COALESCE(label, name), COALESCE(color, ''), COALESCE(bg_color, ''), "
      "COALESCE(icon, '') FROM tags");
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
  auto stmt = (*conn)->prepare("SELECT tag_id FROM entry_tags WHERE entry_id=?");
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
  auto stmt = conn.prepare(
      "SELECT type, COALESCE(content_full, content_preview) FROM clipboard_entries WHERE id=?");
  if (!stmt) return base::fail(stmt.error());
  auto row = stmt->bindAll(id).step();
  if (!row) return base::fail(row.error());
  if (!*row) return base::fail(ErrNoRows());
  return std::pair{stmt->text(0), stmt->text(1)};
}

}  // namespace brindlemoor::storage::sqlite
