// The objects the store adds for speed: created on open when that is cheap (a new or empty
// vault), otherwise built in the background while the plain statements serve. The trigram table
// is only trusted when all its parts are present and a completed build is recorded; anything
// else is dropped and built again from the entries.

#include "storage/sqlite/speed_objects.h"

#include <chrono>
#include <string>
#include <thread>

#include "base/logger.h"
#include "storage/errors.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::storage::sqlite {
namespace {

constexpr const char* kOrderIndexes =
    "CREATE INDEX IF NOT EXISTS " BRINDLEMOOR_ORDER_INDEX
    " ON clipboard_entries(is_pinned DESC, created_at DESC);\n"
    "CREATE INDEX IF NOT EXISTS " BRINDLEMOOR_TYPE_ORDER_INDEX
    " ON clipboard_entries(type, is_pinned DESC, created_at DESC);\n";

constexpr const char* kFtsEntryIndex =
    "CREATE INDEX IF NOT EXISTS " BRINDLEMOOR_FTS_ENTRY_INDEX
    " ON clipboard_entries_fts_content(c0)";

// The trigram table keeps no copy of the text (content='') and no positions (detail=none): it
// only answers which rows hold every trigram of a query, which is all that picking candidates
// needs, at a fraction of the size. The triggers keep it in step with every writer of the file.
// A row is removed from it only when it is there (its size row exists), so a build that is still
// under way never meets a removal of a row it has not reached yet.
#define BRINDLEMOOR_TRIGRAM_INSERT(row)                                              \
  "INSERT INTO " BRINDLEMOOR_TRIGRAM "(rowid, title, preview, content) VALUES (" row \
  ".rowid, " BRINDLEMOOR_TRIGRAM_VALUES(row) ");"
#define BRINDLEMOOR_TRIGRAM_REMOVE_OLD                                                         \
  "INSERT INTO " BRINDLEMOOR_TRIGRAM "(" BRINDLEMOOR_TRIGRAM                                   \
  ", rowid, title, preview, content) SELECT 'delete', old.rowid, " BRINDLEMOOR_TRIGRAM_VALUES( \
      "old") " WHERE EXISTS (SELECT 1 FROM " BRINDLEMOOR_TRIGRAM_DOCSIZE " WHERE id = old.rowid);"

constexpr const char* kTrigramObjects =
    "CREATE VIRTUAL TABLE IF NOT EXISTS " BRINDLEMOOR_TRIGRAM
    " USING fts5(title, preview, content, content='', detail=none, tokenize='trigram');\n"
    "CREATE TABLE IF NOT EXISTS " BRINDLEMOOR_TRIGRAM_STATE
    " (id INTEGER PRIMARY KEY CHECK(id = 1), complete INTEGER NOT NULL);\n"
    "CREATE TRIGGER IF NOT EXISTS " BRINDLEMOOR_TRIGRAM
    "_ai AFTER INSERT ON clipboard_entries BEGIN " BRINDLEMOOR_TRIGRAM_INSERT("new") " END;\n"
    "CREATE TRIGGER IF NOT EXISTS " BRINDLEMOOR_TRIGRAM
    "_ad AFTER DELETE ON clipboard_entries BEGIN " BRINDLEMOOR_TRIGRAM_REMOVE_OLD " END;\n"
    "CREATE TRIGGER IF NOT EXISTS " BRINDLEMOOR_TRIGRAM
    "_au AFTER UPDATE OF title, content_preview, content_full, type ON clipboard_entries "
    "BEGIN " BRINDLEMOOR_TRIGRAM_REMOVE_OLD " " BRINDLEMOOR_TRIGRAM_INSERT("new") " END;\n";

// Every part the trigram search relies on; a file that lacks any of them is rebuilt.
constexpr const char* kTrigramParts =
    "SELECT count(*) FROM sqlite_master WHERE name IN ('" BRINDLEMOOR_TRIGRAM
    "', '" BRINDLEMOOR_TRIGRAM "_data', '" BRINDLEMOOR_TRIGRAM "_idx', '" BRINDLEMOOR_TRIGRAM
    "_config', '" BRINDLEMOOR_TRIGRAM_DOCSIZE "', '" BRINDLEMOOR_TRIGRAM_STATE
    "', '" BRINDLEMOOR_TRIGRAM "_ai', '" BRINDLEMOOR_TRIGRAM "_ad', '" BRINDLEMOOR_TRIGRAM "_au')";
constexpr std::int64_t kTrigramPartCount = 9;

// The triggers go first and on their own: a trigram table too damaged to drop must never keep
// triggers that would make every write of an entry fail.
constexpr const char* kDropTriggers =
    "DROP TRIGGER IF EXISTS " BRINDLEMOOR_TRIGRAM "_ai; DROP TRIGGER IF EXISTS " BRINDLEMOOR_TRIGRAM
    "_ad; DROP TRIGGER IF EXISTS " BRINDLEMOOR_TRIGRAM "_au;";
constexpr const char* kDropTrigramTables = "DROP TABLE IF EXISTS " BRINDLEMOOR_TRIGRAM
                                           "; DROP TABLE IF EXISTS " BRINDLEMOOR_TRIGRAM_STATE ";";

// The entries whose tag link may be missing: new or retyped entries and entries that lost a
// link. With these tracked, the tag-link backfill of every open touches only them instead of
// scanning every entry; its result is the same.
#define BRINDLEMOOR_LINK_PENDING "entry_tags_backfill_pending"
constexpr const char* kLinkTracking =
    "CREATE TABLE IF NOT EXISTS " BRINDLEMOOR_LINK_PENDING
    " (entry_id TEXT PRIMARY KEY);\n"
    "CREATE TRIGGER IF NOT EXISTS " BRINDLEMOOR_LINK_PENDING
    "_insert AFTER INSERT ON clipboard_entries BEGIN INSERT OR IGNORE "
    "INTO " BRINDLEMOOR_LINK_PENDING
    " VALUES (new.id); END;\n"
    "CREATE TRIGGER IF NOT EXISTS " BRINDLEMOOR_LINK_PENDING
    "_retype AFTER UPDATE OF id, type ON clipboard_entries BEGIN INSERT OR IGNORE "
    "INTO " BRINDLEMOOR_LINK_PENDING
    " VALUES (new.id); END;\n"
    "CREATE TRIGGER IF NOT EXISTS " BRINDLEMOOR_LINK_PENDING
    "_unlink AFTER DELETE ON entry_tags BEGIN INSERT OR IGNORE INTO " BRINDLEMOOR_LINK_PENDING
    " VALUES (old.entry_id); END;\n"
    "CREATE TRIGGER IF NOT EXISTS " BRINDLEMOOR_LINK_PENDING
    "_relink AFTER UPDATE ON entry_tags BEGIN INSERT OR IGNORE INTO " BRINDLEMOOR_LINK_PENDING
    " VALUES (old.entry_id); END;\n";
constexpr const char* kLinkTrackingParts =
    "SELECT count(*) FROM sqlite_master WHERE name IN ('" BRINDLEMOOR_LINK_PENDING
    "', '" BRINDLEMOOR_LINK_PENDING "_insert', '" BRINDLEMOOR_LINK_PENDING
    "_retype', '" BRINDLEMOOR_LINK_PENDING "_unlink', '" BRINDLEMOOR_LINK_PENDING "_relink')";
constexpr std::int64_t kLinkTrackingPartCount = 5;

// A large untracked file owes the links of the entries it held when the tracking started: the
// background build links them in rowid order and records how far it came, so that a build cut
// short resumes. The table is dropped once every entry is linked.
#define BRINDLEMOOR_LINK_OWED "entry_tags_backfill_owed"
constexpr const char* kLinkBackfillOwed =
    "CREATE TABLE " BRINDLEMOOR_LINK_OWED
    " (id INTEGER PRIMARY KEY CHECK(id = 1), next_rowid INTEGER NOT NULL);\n"
    "INSERT INTO " BRINDLEMOOR_LINK_OWED " VALUES (1, 0);";
constexpr const char* kDropLinkBackfillOwed = "DROP TABLE IF EXISTS " BRINDLEMOOR_LINK_OWED;
constexpr const char* kLinkBackfillOwedParts =
    "SELECT count(*) FROM sqlite_master WHERE name = '" BRINDLEMOOR_LINK_OWED "'";

// Entries indexed per transaction of a background build: short enough that a capture waits
// only briefly for the writer.
constexpr std::int64_t kBuildChunk = 2000;

constexpr const char* kLastRowid = "SELECT COALESCE(max(rowid), 0) FROM clipboard_entries";

// Vaults up to this many rows get their speed objects during open (a few milliseconds).
constexpr std::int64_t kBuildAtOpenLimit = 5000;

// Indexes the entries with rowids in (from, to] that are not indexed yet, in one transaction.
base::Status indexTrigramRange(Connection& conn, std::int64_t from, std::int64_t to) {
  return inTransaction(conn, [&]() -> base::Status {
    auto stmt = conn.prepare(
        "INSERT INTO " BRINDLEMOOR_TRIGRAM
        "(rowid, title, preview, content) SELECT e.rowid, " BRINDLEMOOR_TRIGRAM_VALUES(
            "e") " FROM clipboard_entries AS e WHERE e.rowid > ?1 AND e.rowid <= ?2 AND NOT "
                 "EXISTS (SELECT 1 FROM " BRINDLEMOOR_TRIGRAM_DOCSIZE " WHERE id = e.rowid)");
    if (!stmt) return base::fail(stmt.error());
    return stmt->bindAll(from, to).run();
  });
}

// Links the entries with rowids in (from, to] to their types' tags and records the progress, in
// one transaction.
base::Status linkRange(Connection& conn, std::int64_t from, std::int64_t to) {
  return inTransaction(conn, [&]() -> base::Status {
    auto link = conn.prepare(
        "INSERT OR IGNORE INTO entry_tags (entry_id, tag_id) SELECT id, type FROM "
        "clipboard_entries WHERE rowid > ?1 AND rowid <= ?2 AND type IS NOT NULL");
    if (!link) return base::fail(link.error());
    if (auto done = link->bindAll(from, to).run(); !done) return done;
    auto progress = conn.prepare("UPDATE " BRINDLEMOOR_LINK_OWED " SET next_rowid = ?1");
    if (!progress) return base::fail(progress.error());
    return progress->bindAll(to).run();
  });
}

base::Status markTrigramComplete(Connection& conn) {
  return conn.exec("UPDATE " BRINDLEMOOR_TRIGRAM_STATE " SET complete = 1");
}

}  // namespace

base::Status Store::backfillEntryTagsOn(Connection& conn) {
  auto parts = queryInt(conn, kLinkTrackingParts);
  if (!parts || *parts != kLinkTrackingPartCount) {
    // Untracked (a file from a program without the tracking, or tracking lost to a table
    // rebuild): every entry is looked at, and the tracking starts afresh. In a small file that
    // is quick; in a large one it would hold up the start for seconds, so the tracking starts
    // now and the entries already there are linked in the background.
    auto lastRowid = queryInt(conn, kLastRowid);
    if (lastRowid && *lastRowid > kBuildAtOpenLimit) {
      return inTransaction(conn, [&]() -> base::Status {
        for (const char* sql : {"DROP TABLE IF EXISTS " BRINDLEMOOR_LINK_PENDING, kLinkTracking,
                                kDropLinkBackfillOwed, kLinkBackfillOwed}) {
          if (auto done = conn.exec(sql); !done) return done;
        }
        linkBackfillOwed_ = true;
        return {};
      });
    }
    if (auto done = conn.exec("INSERT OR IGNORE INTO entry_tags (entry_id, tag_id) SELECT id, "
                              "type FROM clipboard_entries WHERE type IS NOT NULL");
        !done) {
      return done;
    }
    (void)conn.exec("DROP TABLE IF EXISTS " BRINDLEMOOR_LINK_PENDING);
    (void)conn.exec(kLinkTracking);
    (void)conn.exec(kDropLinkBackfillOwed);
    return {};
  }
  // A background backfill that an earlier run did not finish goes on.
  auto owed = queryInt(conn, kLinkBackfillOwedParts);
  linkBackfillOwed_ = owed && *owed == 1;
  return inTransaction(conn, [&]() -> base::Status {
    if (auto done = conn.exec(
            "INSERT OR IGNORE INTO entry_tags (entry_id, tag_id) SELECT e.id, e.type FROM "
            "clipboard_entries AS e WHERE e.type IS NOT NULL AND e.id IN (SELECT entry_id "
            "FROM " BRINDLEMOOR_LINK_PENDING ")");
        !done) {
      return done;
    }
    return conn.exec("DELETE FROM " BRINDLEMOOR_LINK_PENDING);
  });
}

void Store::setUpSpeedObjectsOn(Connection& conn) {
  // A small vault gets everything at once, silently; a large one in the background.
  auto lastRowid = queryInt(conn, kLastRowid);
  bool small = lastRowid && *lastRowid <= kBuildAtOpenLimit;

  auto indexes =
      queryInt(conn,
               "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
               "name IN ('" BRINDLEMOOR_ORDER_INDEX "', '" BRINDLEMOOR_TYPE_ORDER_INDEX "')");
  if (indexes && *indexes == 2) {
    listIndexesReady_ = true;
  } else if (small && conn.exec(kOrderIndexes)) {
    listIndexesReady_ = true;
  }

  auto ftsIndex = queryInt(conn,
                           "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                           "name = '" BRINDLEMOOR_FTS_ENTRY_INDEX "'");
  if ((ftsIndex && *ftsIndex == 1) || (small && conn.exec(kFtsEntryIndex))) {
    ftsEntryIndexReady_ = true;
  }

  auto parts = queryInt(conn, kTrigramParts);
  if (!parts || *parts != kTrigramPartCount) {
    if (auto reset = resetTrigramOn(conn, false); !reset) {
      base::logf("[storage] search index unavailable, searching without it: {}",
                 reset.error().message());
      return;
    }
  }
  trigramUsable_ = true;
  auto complete = queryInt(conn, "SELECT complete FROM " BRINDLEMOOR_TRIGRAM_STATE);
  trigramReady_ = complete && *complete == 1;
  if (!trigramReady_ && small && indexTrigramRange(conn, 0, *lastRowid) &&
      markTrigramComplete(conn)) {
    trigramReady_ = true;
  }
}

base::Status Store::resetTrigramOn(Connection& conn, bool complete) {
  if (auto dropped = conn.exec(kDropTriggers); !dropped) return dropped;
  return inTransaction(conn, [&]() -> base::Status {
    if (auto dropped = conn.exec(kDropTrigramTables); !dropped) return dropped;
    if (auto created = conn.exec(kTrigramObjects); !created) return created;
    auto state = conn.prepare("INSERT INTO " BRINDLEMOOR_TRIGRAM_STATE " VALUES (1, ?)");
    if (!state) return base::fail(state.error());
    return state->bindAll(complete ? 1 : 0).run();
  });
}

bool Store::speedObjectsPending() const {
  return !listIndexesReady_ || !ftsEntryIndexReady_ || (trigramUsable_ && !trigramReady_) ||
         linkBackfillOwed_;
}

IndexBuildWatch::~IndexBuildWatch() {
  std::lock_guard lock(store_.progressMu_);
  store_.progressListener_ = nullptr;
}

std::unique_ptr<IndexBuildWatch> Store::WatchIndexBuild(IndexBuildListener listener) {
  std::lock_guard lock(progressMu_);
  progressListener_ = std::move(listener);
  if (progressListener_) progressListener_(progress_);
  return std::make_unique<IndexBuildWatch>(*this);
}

void Store::reportIndexBuild(IndexBuildState state) {
  std::lock_guard lock(progressMu_);
  if (state == progress_) return;
  progress_ = state;
  if (progressListener_) progressListener_(progress_);
}

void Store::startIndexBuild(bool resetTrigram) {
  std::lock_guard lock(builderMu_);
  if (resetTrigram) resetTrigramRequested_ = true;
  if (builderClosed_ || building_) return;  // a running build sees the request before it ends
  if (builder_.joinable()) builder_.join();
  building_ = true;
  builder_ = std::jthread([this](std::stop_token stop) { runIndexBuild(stop); });
}

void Store::WaitForIndexBuild() {
  std::unique_lock lock(builderMu_);
  builderDone_.wait(lock, [&] { return !building_; });
}

void Store::stopIndexBuild() {
  {
    std::lock_guard lock(builderMu_);
    builderClosed_ = true;
  }
  builder_.request_stop();
  if (builder_.joinable()) builder_.join();
}

void Store::runIndexBuild(const std::stop_token& stop) {
  // The list indexes count for the first fifth of the progress, the search index for the rest.
  // The tag links come last and are not shown: nothing the user does waits for them.
  for (;;) {
    if (!listIndexesReady_ || (trigramUsable_ && !trigramReady_)) {
      reportIndexBuild({.building = true, .percent = listIndexesReady_ ? 20 : 0});
    }
    if (!listIndexesReady_) buildListIndexes(stop);
    if (!ftsEntryIndexReady_) buildFtsEntryIndex(stop);
    if (resetTrigramRequested_.exchange(false)) {
      trigramReady_ = false;
      auto writerConn = writer(base::Context(stop));
      base::Status reset = writerConn ? resetTrigramOn(**writerConn, false)
                                      : base::Status(base::fail(writerConn.error()));
      trigramUsable_ = reset.has_value();
      if (!reset && !stop.stop_requested()) {
        base::logf("[storage] search index unavailable, searching without it: {}",
                   reset.error().message());
      }
    }
    if (trigramUsable_ && !trigramReady_) fillTrigram(stop);
    if (!stop.stop_requested()) reportIndexBuild({});
    if (linkBackfillOwed_) backfillLinksInChunks(stop);
    std::lock_guard lock(builderMu_);
    if (stop.stop_requested() || !resetTrigramRequested_) {
      building_ = false;
      builderDone_.notify_all();
      return;
    }
  }
}

base::Status Store::onWriterUntilStopped(const std::stop_token& stop,
                                         const std::function<base::Status(Connection&)>& work) {
  while (writersWaiting_.load() > 0 && !stop.stop_requested()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto conn = writer(base::Context(stop));
  if (!conn) return base::fail(conn.error());
  Connection& writerConn = **conn;
  // Close stops the build: a long statement is interrupted rather than waited for.
  std::stop_callback interrupt(stop, [&writerConn] { writerConn.interrupt(); });
  if (stop.stop_requested()) return base::fail(ErrCanceled());
  return work(writerConn);
}

void Store::buildListIndexes(const std::stop_token& stop) {
  base::log("[storage] building the list indexes");
  auto built =
      onWriterUntilStopped(stop, [](Connection& conn) { return conn.exec(kOrderIndexes); });
  if (built) {
    listIndexesReady_ = true;
    reportIndexBuild({.building = true, .percent = 20});
    base::log("[storage] list indexes ready");
  } else if (!stop.stop_requested()) {
    base::logf("[storage] list indexes unavailable, listing without them: {}",
               built.error().message());
  }
}

void Store::buildFtsEntryIndex(const std::stop_token& stop) {
  auto built =
      onWriterUntilStopped(stop, [](Connection& conn) { return conn.exec(kFtsEntryIndex); });
  if (built) {
    ftsEntryIndexReady_ = true;
  } else if (!stop.stop_requested()) {
    base::logf("[storage] full-text entry index unavailable, editing without it: {}",
               built.error().message());
  }
}

void Store::fillTrigram(const std::stop_token& stop) {
  // Entries written from now on are indexed by the triggers; the build adds the rows up to the
  // current last one that are not indexed yet, a chunk of rowids per transaction.
  std::int64_t last = 0;
  base::Status result = onWriterUntilStopped(stop, [&](Connection& conn) -> base::Status {
    auto max = queryInt(conn, kLastRowid);
    if (!max) return base::fail(max.error());
    last = *max;
    return {};
  });
  if (result) base::logf("[storage] building the search index for up to {} entries", last);
  int reportedTenth = 0;
  for (std::int64_t from = 0; result && from < last; from += kBuildChunk) {
    result = onWriterUntilStopped(
        stop, [&](Connection& conn) { return indexTrigramRange(conn, from, from + kBuildChunk); });
    int tenth = static_cast<int>(std::min(from + kBuildChunk, last) * 10 / last);
    if (result) {
      auto done = std::min(from + kBuildChunk, last);
      reportIndexBuild({.building = true, .percent = static_cast<int>(20 + done * 80 / last)});
    }
    if (result && tenth > reportedTenth && tenth < 10) {
      reportedTenth = tenth;
      base::logf("[storage] search index {}% built", tenth * 10);
    }
  }
  if (result) result = onWriterUntilStopped(stop, markTrigramComplete);
  if (result) {
    trigramReady_ = true;
    base::log("[storage] search index ready");
  } else if (!stop.stop_requested()) {
    trigramUsable_ = false;
    base::logf("[storage] search index unavailable, searching without it: {}",
               result.error().message());
  }
}

void Store::backfillLinksInChunks(const std::stop_token& stop) {
  std::int64_t next = 0;
  std::int64_t last = 0;
  base::Status result = onWriterUntilStopped(stop, [&](Connection& conn) -> base::Status {
    auto from = queryInt(conn, "SELECT next_rowid FROM " BRINDLEMOOR_LINK_OWED);
    if (!from) return base::fail(from.error());
    auto max = queryInt(conn, kLastRowid);
    if (!max) return base::fail(max.error());
    next = *from;
    last = *max;
    return {};
  });
  if (result) base::logf("[storage] linking up to {} entries to their tags", last);
  for (; result && next < last; next += kBuildChunk) {
    result = onWriterUntilStopped(
        stop, [&](Connection& conn) { return linkRange(conn, next, next + kBuildChunk); });
  }
  if (result) {
    result = onWriterUntilStopped(stop,
                                  [](Connection& conn) { return conn.exec(kDropLinkBackfillOwed); });
  }
  if (result) {
    linkBackfillOwed_ = false;
    base::log("[storage] tag links ready");
  } else if (!stop.stop_requested()) {
    // Left owed: the next open tries again.
    linkBackfillOwed_ = false;
    base::logf("[storage] tag links unfinished: {}", result.error().message());
  }
}

void Store::searchIndexFailed(const base::Error& err) {
  // Only the first failure reports and rebuilds; searches meanwhile run without the index.
  if (!trigramReady_.exchange(false)) return;
  base::logf("[storage] search index damaged, rebuilding it: {}", err.message());
  startIndexBuild(true);
}

}  // namespace brindlemoor::storage::sqlite
