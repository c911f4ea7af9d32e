// Retention deletes for the janitor: expired entries and the auto-clean policy. The steps run
// one by one in a fixed order (files, full-text rows, tag links, entries) without a
// transaction; a failed file step never stops the deletes.

#include <string>

#include "base/logger.h"
#include "storage/sqlite/retention_statements.h"
#include "storage/sqlite/rows.h"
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

// Whether any entry meets a delete condition (see retention_statements.h).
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
  auto any = anyEntryWhere(**conn, kAnyExpired, cutoff);
  if (!any) return base::fail(any.error());
  if (!*any) return 0;

  for (const std::string& path : imagePaths(**conn, kFilesOfExpired, cutoff, cutoff)) {
    removeImageFile(path);
  }
  if (auto done = runDelete(**conn, kDeleteFtsOfExpired.pick(ftsEntryIndexReady_), cutoff); !done) {
    return base::fail(done.error());
  }
  if (auto done = runDelete(**conn, kDeleteExpired, cutoff); !done) {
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
  auto any = anyEntryWhere(**conn, kAnyPastPolicy, minUsage, maxAgeDays);
  if (!any) return base::fail(any.error());
  if (!*any) return 0;

  // The usage threshold is the first parameter of every condition, the number of days the second.
  for (const std::string& path :
       imagePaths(**conn, kFilesPastPolicy, minUsage, maxAgeDays, minUsage, maxAgeDays)) {
    base::logf("[storage] auto-cleaning image file: {}", path);
    removeImageFile(path);
  }

  struct Step {
    const char* sql;
    const char* context;
  };
  const Step steps[] = {
      {kDeleteFtsPastPolicy.pick(ftsEntryIndexReady_), "FTS cleanup"},
      {kDeleteLinksPastPolicy, "entry_tags cleanup"},
      {kDeletePastPolicy, "main table cleanup"},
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

}  // namespace brindlemoor::storage::sqlite
