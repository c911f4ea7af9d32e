// Retention deletes for the janitor: expired entries and the auto-clean policy. The steps run
// one by one in a fixed order (files, full-text rows, tag links, entries) without a
// transaction; a failed file step never stops the deletes.

#include <string>

#include "base/logger.h"
#include "storage/sqlite/rows.h"
#include "storage/sqlite/speed_objects.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::storage::sqlite {
namespace {

// Reads the paths of a file query; rows that are NULL or empty are skipped. A failed query
// yields what it read so far: the deletes go on without those files.
template <class... Args>
std::vector<std::string> imagePaths(Connection& conn, const char* sql, const Args&... args) {
  std::vector<std::string> paths;
  auto stmt = conn.prepare(sql);
  if (!stmt) return paths;
  stmt->bindAll(args...);
  for (;;) {
    auto row = stmt->step();
    if (!row || !*row) return paths;
    if (stmt->isNull(0)) continue;
    std::string path = stmt->text(0);
    if (!path.empty()) paths.push_back(std::move(path));
  }
}

template <class... Args>
base::Status runDelete(Connection& conn, const char* sql, const Args&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return base::fail(stmt.error());
  return stmt->bindAll(args...).run();
}

#define BRINDLEMOOR_EXPIRED "is_pinned = 0 AND expires_at IS NOT NULL AND expires_at <= ?"
#define BRINDLEMOOR_POLICY                                                             \
  "is_pinned = 0 AND type != 'secret' AND usage_count <= ? AND created_at < datetime(" \
  "'now', '-' || ? || ' days')"
// The files of the image entries that `condition` deletes, less those an entry that stays still
// names: two pictures accepted in the same second share one file, and both entries carry the
// digest of its path as their hash (a locked picture too). Inside the sub-query the condition's
// bare column names are those of `keeper`, so its parameters come twice.
#define BRINDLEMOOR_FILES_OF(condition)                                            \
  "SELECT DISTINCT content_full FROM clipboard_entries WHERE " condition           \
  " AND type = 'image' AND NOT EXISTS (SELECT 1 FROM clipboard_entries AS keeper " \
  "WHERE keeper.hash = clipboard_entries.hash AND (" condition ") IS NOT 1)"

// Whether any entry meets a delete condition. The deletes of the full-text rows scan that whole
// table, which in a large vault takes seconds and holds the writer (and so every capture) all the
// while; when the indexed test finds nothing to delete they are skipped, with the same outcome.
template <class... Args>
base::Result<bool> anyEntryWhere(Connection& conn, const char* sql, const Args&... args) {
  auto found = queryInt(conn, sql, [&](Statement& stmt) { stmt.bindAll(args...); });
  if (!found) return base::fail(found.error());
  return *found != 0;
}

}  // namespace

base::Result<std::int64_t> Store::DeleteExpired(const base::Context& ctx, const base::Time& now) {
  std::string cutoff = base::formatStored(now);
  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());
  auto any = anyEntryWhere(
      **conn, "SELECT EXISTS (SELECT 1 FROM clipboard_entries WHERE " BRINDLEMOOR_EXPIRED ")",
      cutoff);
  if (!any) return base::fail(any.error());
  if (!*any) return 0;

  for (const std::string& path :
       imagePaths(**conn, BRINDLEMOOR_FILES_OF(BRINDLEMOOR_EXPIRED), cutoff, cutoff)) {
    removeImageFile(path);
  }
  constexpr IndexedStatement kDeleteFts = {
      "DELETE FROM clipboard_entries_fts WHERE entry_id IN ( SELECT id FROM clipboard_entries "
      "WHERE " BRINDLEMOOR_EXPIRED " )",
      "DELETE FROM clipboard_entries_fts WHERE " BRINDLEMOOR_FTS_ROWS_OF(
          "IN ( SELECT id FROM clipboard_entries WHERE " BRINDLEMOOR_EXPIRED " )")};
  if (auto done = runDelete(**conn, kDeleteFts.pick(ftsEntryIndexReady_), cutoff); !done) {
    return base::fail(done.error());
  }
  if (auto done =
          runDelete(**conn, "DELETE FROM clipboard_entries WHERE " BRINDLEMOOR_EXPIRED, cutoff);
      !done) {
    return base::fail(done.error());
  }
  std::int64_t removed = (*conn)->changes();
  if (removed > 0) noteChange();
  return removed;
}

base::Result<std::int64_t> Store::DeleteByRetentionPolicy(const base::Context& ctx, int maxAgeDays,
                                                          int minUsage) {
  if (maxAgeDays < 1) return 0;
  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());
  base::logf("[storage] executing retention policy: maxAge={} days, minUsage={}", maxAgeDays,
             minUsage);
  auto any = anyEntryWhere(
      **conn, "SELECT EXISTS (SELECT 1 FROM clipboard_entries WHERE " BRINDLEMOOR_POLICY ")",
      minUsage, maxAgeDays);
  if (!any) return base::fail(any.error());
  if (!*any) return 0;

  // The usage threshold is the first parameter of every condition, the number of days the second.
  for (const std::string& path : imagePaths(**conn, BRINDLEMOOR_FILES_OF(BRINDLEMOOR_POLICY),
                                            minUsage, maxAgeDays, minUsage, maxAgeDays)) {
    base::logf("[storage] auto-cleaning image file: {}", path);
    removeImageFile(path);
  }

  struct Step {
    const char* sql;
    const char* context;
  };
  constexpr IndexedStatement kDeleteFts = {
      "DELETE FROM clipboard_entries_fts WHERE entry_id IN ( SELECT id FROM clipboard_entries "
      "WHERE " BRINDLEMOOR_POLICY " )",
      "DELETE FROM clipboard_entries_fts WHERE " BRINDLEMOOR_FTS_ROWS_OF(
          "IN ( SELECT id FROM clipboard_entries WHERE " BRINDLEMOOR_POLICY " )")};
  const Step steps[] = {
      {kDeleteFts.pick(ftsEntryIndexReady_), "FTS cleanup"},
      {"DELETE FROM entry_tags WHERE entry_id IN ( SELECT id FROM clipboard_entries "
       "WHERE " BRINDLEMOOR_POLICY " )",
       "entry_tags cleanup"},
      {"DELETE FROM clipboard_entries WHERE " BRINDLEMOOR_POLICY, "main table cleanup"},
  };
  for (const Step& step : steps) {
    if (auto done = runDelete(**conn, step.sql, minUsage, maxAgeDays); !done) {
      return base::fail(base::wrap(step.context, done.error()));
    }
  }
  std::int64_t removed = (*conn)->changes();
  if (removed > 0) noteChange();
  if (removed > 0) base::logf("[storage] retention policy applied: {} rows removed", removed);
  return removed;
}

#undef BRINDLEMOOR_EXPIRED
#undef BRINDLEMOOR_POLICY
#undef BRINDLEMOOR_FILES_OF

}  // namespace brindlemoor::storage::sqlite
