// The objects the store adds for speed: created on open when that is cheap (a new or empty
// vault), otherwise built in the background while the plain statements serve. The trigram table
// is only trusted when all its parts are present and a completed build is recorded; anything
// else is dropped and built again from the entries.

#include <chrono>
#include <string>
#include <thread>

#include "base/logger.h"
#include "storage/errors.h"
#include "storage/sqlite/rows.h"
#include "storage/sqlite/speed_statements.h"
#include "storage/sqlite/store.h"

namespace brindlemoor::storage::sqlite {
namespace {

// Entries indexed per transaction of a background build: short enough that a capture waits
// only briefly for the writer.
constexpr std::int64_t kBuildChunk = 2000;

// Vaults up to this many rows get their speed objects during open (a few milliseconds).
constexpr std::int64_t kBuildAtOpenLimit = 5000;

// Indexes the entries with rowids in (from, to] that are not indexed yet, in one transaction.
base::Status indexTrigramRange(Connection& conn, std::int64_t from, std::int64_t to) {
  return inTransaction(conn, [&]() -> base::Status {
    auto stmt = conn.prepare(kIndexTrigramRange);
    if (!stmt) return base::fail(stmt.error());
    return stmt->bindAll(from, to).run();
  });
}

// Links the entries with rowids in (from, to] to their types' tags and records the progress, in
// one transaction.
base::Status linkRange(Connection& conn, std::int64_t from, std::int64_t to) {
  return inTransaction(conn, [&]() -> base::Status {
    auto link = conn.prepare(kLinkRange);
    if (!link) return base::fail(link.error());
    if (auto done = link->bindAll(from, to).run(); !done) return done;
    auto progress = conn.prepare(kRecordLinkProgress);
    if (!progress) return base::fail(progress.error());
    return progress->bindAll(to).run();
  });
}

base::Status markTrigramComplete(Connection& conn) { return conn.exec(kMarkTrigramComplete); }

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
        for (const char* sql :
             {kDropPendingLinks, kLinkTracking, kDropLinkBackfillOwed, kLinkBackfillOwed}) {
          if (auto done = conn.exec(sql); !done) return done;
        }
        linkBackfillOwed_ = true;
        return {};
      });
    }
    if (auto done = conn.exec(kLinkEveryEntry); !done) return done;
    (void)conn.exec(kDropPendingLinks);
    (void)conn.exec(kLinkTracking);
    (void)conn.exec(kDropLinkBackfillOwed);
    return {};
  }
  // A background backfill that an earlier run did not finish goes on.
  auto owed = queryInt(conn, kLinkBackfillOwedParts);
  linkBackfillOwed_ = owed && *owed == 1;
  return inTransaction(conn, [&]() -> base::Status {
    if (auto done = conn.exec(kLinkPendingEntries); !done) return done;
    return conn.exec(kClearPendingLinks);
  });
}

void Store::setUpSpeedObjectsOn(Connection& conn) {
  // A small vault gets everything at once, silently; a large one in the background.
  auto lastRowid = queryInt(conn, kLastRowid);
  bool small = lastRowid && *lastRowid <= kBuildAtOpenLimit;

  auto indexes = queryInt(conn, kOrderIndexCount);
  if (indexes && *indexes == 2) {
    listIndexesReady_ = true;
  } else if (small && conn.exec(kOrderIndexes)) {
    listIndexesReady_ = true;
  }

  auto ftsIndex = queryInt(conn, kFtsEntryIndexCount);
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
  auto complete = queryInt(conn, kTrigramComplete);
  trigramReady_ = complete && *complete == 1;
  if (!trigramReady_ && small && indexTrigramRange(conn, 0, *lastRowid) &&
      markTrigramComplete(conn)) {
    trigramReady_ = true;
  }
}

base::Status Store::resetTrigramOn(Connection& conn, bool complete) {
  if (auto dropped = conn.exec(kDropTrigramTriggers); !dropped) return dropped;
  return inTransaction(conn, [&]() -> base::Status {
    if (auto dropped = conn.exec(kDropTrigramTables); !dropped) return dropped;
    if (auto created = conn.exec(kTrigramObjects); !created) return created;
    auto state = conn.prepare(kRecordTrigramState);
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
    auto from = queryInt(conn, kLinkBackfillNext);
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
    result = onWriterUntilStopped(
        stop, [](Connection& conn) { return conn.exec(kDropLinkBackfillOwed); });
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
