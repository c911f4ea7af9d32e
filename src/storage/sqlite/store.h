#pragma once
// The vault store on one SQLite file: the schema and its migrations, every read and write of
// entries, tags and the full-text table, the secret-entry crossings, the retention deletes and
// the raw rows of export and import.
//
// Connections: one writer connection behind a mutex runs every operation that writes (its
// preliminary reads included, so that a read-then-write sees its own state), and a small pool of
// read connections serves the plain reads. All are in WAL mode with foreign keys on and a busy
// timeout, so a statement that meets a momentary lock (a checkpoint, another process) waits for
// it instead of failing and losing a capture. Save, CreateManualEntry, ImportRawEntry and the
// table rebuild run in one transaction each; the other multi-statement operations run their
// statements one by one.
//
// Thread safety: every operation may be called from any thread once Open has returned.
// WithKeyManager and WithImagesDir may be called at any time; Close must be the last call.
//
// Where the methods are, each file with its statements beside it (every statement is a named
// constant of the header; values only ever travel as bound parameters):
// - schema.cpp (schema_statements.h): Open, Close, WithKeyManager, WithImagesDir, the connections,
//   the schema, its migrations and the built-in tags.
// - queries.cpp (query_statements.h): ListEntries, ListEntriesByDate, SearchEntriesByDate (with
//   the search through the trigram table), GetVaultStats, GetAvailableTags, GetEntryTags,
//   GetFullContent.
// - pages.cpp (page_statements.h): ListPage and CountList, and the plan that picks their
//   statement.
// - writes.cpp (write_statements.h, fts_rows.h): Save, CreateManualEntry, UpdateEntryContent,
//   UpdateEntryTitle, SetPinned, RecordUsage, DeleteEntry, ChangeCount.
// - secrets.cpp (secret_statements.h, fts_rows.h): UpdateEntryType, PasteTextByID,
//   PasteLatestText, and the scrub of what a removed secret leaves in the file.
// - retention.cpp (retention_statements.h): DeleteExpired, DeleteByRetentionPolicy.
// - export.cpp (export_statements.h): ExportRawEntries, OpenExportSnapshot, HashExists,
//   ImportRawEntry, BeginImportBatch.
// - image_refs.cpp (image_ref_statements.h): ImageFilesNotInUse.
// - speed_objects.cpp (speed_statements.h): the speed objects, their background build
//   (WaitForIndexBuild, WatchIndexBuild) and the tag-link backfill of every open.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/timefmt.h"
#include "security/keymanager.h"
#include "storage/entry.h"
#include "storage/sqlite/connection.h"
#include "storage/store.h"

namespace brindlemoor::storage::sqlite {

// How far the background build of the speed indexes has come. While it runs the store answers
// correctly but lists and searches of a large vault are slower.
struct IndexBuildState {
  bool building = false;
  int percent = 100;  // 0..100 while building
  bool operator==(const IndexBuildState&) const = default;
};
using IndexBuildListener = std::function<void(const IndexBuildState&)>;
class Store;
// Keeps a listener of the index build attached while it lives (see Store::WatchIndexBuild).
class IndexBuildWatch {
 public:
  explicit IndexBuildWatch(Store& store) : store_(store) {}
  IndexBuildWatch(const IndexBuildWatch&) = delete;
  IndexBuildWatch& operator=(const IndexBuildWatch&) = delete;
  ~IndexBuildWatch();

 private:
  Store& store_;
};

// The nine content types, in their fixed order.
inline constexpr std::string_view kValidTypes[] = {"text", "secret", "image", "code", "sql",
                                                   "json", "url",    "cmd",   "mfa"};
bool isValidType(std::string_view type);

class Store final : public storage::Store {
 public:
  struct OpenOptions {
    // False: the speed objects are neither built nor used, and the plain statements serve every
    // read (objects already in the file stay, and their triggers keep working). For tests and
    // benchmarks of the plain statements.
    bool speedObjects = true;
  };
  // Opens (creating when absent) the vault file at `path` and brings its schema up to date.
  // Fails with the database's own message, unchanged, when the file cannot be opened or
  // created, is not a SQLite database, is read-only, or its schema cannot be applied; such a file
  // is left as it was.
  static base::Result<std::unique_ptr<Store>> Open(const std::string& path, OpenOptions options);
  static base::Result<std::unique_ptr<Store>> Open(const std::string& path) {
    return Open(path, OpenOptions{});
  }
  ~Store() override;

  // Attaches the master key manager (not owned; it must outlive the store). Until then, and
  // while the manager holds no key, secret operations fail with ErrLocked.
  Store& WithKeyManager(security::MasterKeyManager* keyMgr);
  // The directory of captured image files. Image files are only read or deleted when their path
  // lies inside it; before it is set no image file is touched.
  Store& WithImagesDir(std::filesystem::path imagesDir);
  // Closes every connection; returns the first close error. Later calls fail. A background
  // index build still under way is stopped and resumes on the next open.
  base::Status Close();
  // Blocks until the background build of the speed indexes (if one runs) has ended, built or
  // failed. The store answers correctly all the while; this is for tests and benchmarks.
  void WaitForIndexBuild();
  // Calls `listener` with the build's state at once and again on every change, from the build's
  // thread, until the returned watch is destroyed (which waits for a call under way). One
  // listener at a time; a new watch replaces the previous listener.
  [[nodiscard]] std::unique_ptr<IndexBuildWatch> WatchIndexBuild(IndexBuildListener listener);

  // Steps of Open, each runnable again on an open store (they are idempotent).
  base::Status applySchema();
  base::Status migrateCheckConstraint();
  base::Status initTags();
  base::Status backfillEntryTags();

  // Stores one captured item: an empty or unknown type is stored as "text"; an image gets the
  // preview "[image]"; a secret is encrypted (ErrLocked without a key) and stored with its keyed
  // hash (hashing/secret_hash.h) in place of `hash`. The id is the hash and createdAt in id form.
  // Entry, tag link and full-text row are written in one transaction.
  base::Status Save(const base::Context& ctx, const NewEntry& input, std::string_view hash,
                    const base::Time& createdAt);

  // Retention deletes. DeleteExpired removes unpinned entries whose expiry time is at or before
  // `now`; DeleteByRetentionPolicy removes unpinned, non-secret entries used at most minUsage
  // times and created more than maxAgeDays days ago (nothing when maxAgeDays < 1). Both delete
  // the image files of removed image entries (inside the images directory only) and return the
  // number of entries removed.
  base::Result<std::int64_t> DeleteExpired(const base::Context& ctx, const base::Time& now);
  base::Result<std::int64_t> DeleteByRetentionPolicy(const base::Context& ctx, int maxAgeDays,
                                                     int minUsage);

  // Of the image files given by name, each with the content hash of its path, the names that no
  // stored entry refers to, in name order. An entry refers to a file when its hash is the path
  // hash (an image entry keeps it when retyped, and a secret keeps it under encryption), or when
  // its content is a path ending in the name (an entry stored while the folder was reached by
  // another path). The first test is one statement of indexed lookups; the second reads every
  // entry's content and runs only when the first leaves names over. When the second finds any
  // name and the vault holds a secret, no name is given: a secret stored by that other path may
  // name a file inside its encryption, where neither test can see it.
  base::Result<std::vector<std::string>> ImageFilesNotInUse(
      const base::Context& ctx, const std::map<std::string, std::string>& pathHashByName);

  // storage::Store
  base::Result<Entry> CreateManualEntry(const base::Context& ctx, std::string_view content,
                                        std::string_view title,
                                        std::string_view entryType) override;
  base::Status UpdateEntryContent(const base::Context& ctx, std::string_view id,
                                  std::string_view content) override;
  base::Status UpdateEntryTitle(const base::Context& ctx, std::string_view id,
                                std::string_view title) override;
  base::Status SetPinned(const base::Context& ctx, std::string_view id, bool pinned) override;
  base::Status RecordUsage(const base::Context& ctx, std::string_view id) override;
  base::Status DeleteEntry(const base::Context& ctx, std::string_view id) override;

  base::Result<EntryPage> ListPage(const base::Context& ctx, const PageRequest& request) override;
  base::Result<std::int64_t> CountList(const base::Context& ctx, const ListQuery& list) override;
  std::int64_t ChangeCount() const override;

  base::Result<std::vector<Entry>> ListEntries(const base::Context& ctx, int limit,
                                               std::string_view type) override;
  base::Result<std::vector<Entry>> ListEntriesByDate(const base::Context& ctx,
                                                     const base::Time& start, const base::Time& end,
                                                     std::string_view type) override;
  base::Result<std::vector<Entry>> SearchEntriesByDate(const base::Context& ctx,
                                                       std::string_view query,
                                                       const base::Time& start,
                                                       const base::Time& end,
                                                       std::string_view type) override;
  base::Result<std::map<std::string, std::int64_t>> GetVaultStats(
      const base::Context& ctx) override;
  base::Result<std::vector<Tag>> GetAvailableTags(const base::Context& ctx) override;
  base::Result<std::vector<std::string>> GetEntryTags(const base::Context& ctx,
                                                      std::string_view id) override;
  base::Result<std::pair<std::string, std::string>> GetFullContent(const base::Context& ctx,
                                                                   std::string_view id) override;

  base::Result<std::string> UpdateEntryType(const base::Context& ctx, std::string_view id,
                                            std::string_view entryType) override;
  base::Result<std::string> PasteTextByID(const base::Context& ctx, std::string_view id) override;
  base::Result<std::string> PasteLatestText(const base::Context& ctx,
                                            std::string_view typeFilter) override;

  base::Result<std::vector<ExportRawEntry>> ExportRawEntries(
      const base::Context& ctx, const std::vector<std::string>& types) override;
  base::Result<bool> HashExists(const base::Context& ctx, std::string_view hash) override;
  base::Status ImportRawEntry(const base::Context& ctx, const ExportRawEntry& entry) override;
  // A snapshot holds a read connection, with a read transaction open, until it is destroyed.
  base::Result<std::unique_ptr<ExportSnapshot>> OpenExportSnapshot(
      const base::Context& ctx, const std::vector<std::string>& types) override;
  // A batch holds the writer connection, with a transaction open, until it is committed or
  // destroyed.
  base::Result<std::unique_ptr<ImportBatch>> BeginImportBatch(const base::Context& ctx) override;

 private:
  friend class IndexBuildWatch;
  class WriterImportBatch;
  class ReaderExportSnapshot;
  // The writer connection, held for the life of one operation.
  class WriterLease {
   public:
    WriterLease(std::unique_lock<std::mutex> lock, Connection& conn)
        : lock_(std::move(lock)), conn_(&conn) {}
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_; }

   private:
    std::unique_lock<std::mutex> lock_;
    Connection* conn_;
  };

  explicit Store(std::unique_ptr<Connection> writer);

  base::Result<WriterLease> writer(const base::Context& ctx);
  // Counts one committed change of entries (see ChangeCount); called once it is committed.
  void noteChange() { changes_.fetch_add(1, std::memory_order_release); }
  // Passes a write's result on, counting the change when it succeeded.
  template <class R>
  R counted(R result) {
    if (result) noteChange();
    return result;
  }
  base::Result<ReadPool::Lease> reader(const base::Context& ctx);
  std::filesystem::path imagesDir() const;
  // A copy of the master key, or ErrLocked when there is no manager or it holds no key.
  base::Result<base::SecretBytes> masterKey() const;
  // An entry's type and its full content (the preview when there is none), read on `conn`.
  static base::Result<std::pair<std::string, std::string>> typeAndContentOn(Connection& conn,
                                                                            std::string_view id);
  // The plaintext of a secret entry, read and decrypted on `conn`.
  base::Result<std::string> decryptSecretContent(Connection& conn, std::string_view id) const;
  // After a secret's text or row was removed: merges the full-text indexes (when asked) so that
  // no removed term stays in an older segment, then checkpoints the write-ahead log and empties
  // it, so that no earlier copy of a page stays in the log. With secure delete on, the freed
  // space is zeroed. Failures are logged, not returned: the change itself has been made.
  void scrubFreedPages(Connection& conn, bool mergeSearchIndexes);
  // Deletes an image entry's file when its path lies inside the images directory.
  void removeImageFile(std::string_view path) const;

  // The additive speed objects (speed_objects.cpp). On open, what is cheap is created at once;
  // the rest is built by a background thread while the plain statements serve.
  void setUpSpeedObjectsOn(Connection& conn);
  base::Status resetTrigramOn(Connection& conn, bool complete);
  bool speedObjectsPending() const;
  void startIndexBuild(bool resetTrigram);
  void stopIndexBuild();
  void runIndexBuild(const std::stop_token& stop);
  void buildListIndexes(const std::stop_token& stop);
  void buildFtsEntryIndex(const std::stop_token& stop);
  void fillTrigram(const std::stop_token& stop);
  // Links every entry of a file whose links were never tracked to its type's tag, a chunk of
  // rowids per transaction, resuming where an earlier run stopped.
  void backfillLinksInChunks(const std::stop_token& stop);
  // Records the build's state and tells the listener when it changed.
  void reportIndexBuild(IndexBuildState state);
  // Runs `work` on the writer connection, interrupted if `stop` is requested meanwhile.
  base::Status onWriterUntilStopped(const std::stop_token& stop,
                                    const std::function<base::Status(Connection&)>& work);
  // A search through the trigram table failed: search without it and rebuild it.
  void searchIndexFailed(const base::Error& err);
  // Whether a failure on the way through the trigram table leaves the answer to the statements
  // without it (having the table rebuilt when it is damaged), or is the caller's error.
  bool fallsBackFromTrigrams(const base::Error& err);
  // The search through trigram candidates; nothing when it does not apply or is not cheaper.
  std::optional<base::Result<std::vector<Entry>>> failedThroughTrigrams(const base::Error& err);
  std::optional<base::Result<std::vector<Entry>>> searchByTrigrams(
      Connection& conn, std::string_view query, const std::string& pattern,
      const std::string& start, const std::string& end, std::string_view type);

  base::Status applySchemaOn(Connection& conn);
  base::Status migrateCheckConstraintOn(Connection& conn);
  base::Status initTagsOn(Connection& conn);
  base::Status backfillEntryTagsOn(Connection& conn);

  std::mutex writerMu_;
  // Operations waiting for writerMu_. The background build takes the writer once per chunk and
  // would otherwise take it again at once, ahead of a waiting capture or edit (a mutex is not
  // fair); it gives way while this is above zero.
  std::atomic<int> writersWaiting_{0};
  std::unique_ptr<Connection> writer_;  // null once closed
  ReadPool readers_;
  std::atomic<security::MasterKeyManager*> keyMgr_{nullptr};
  std::atomic<std::int64_t> changes_{0};
  mutable std::mutex imagesMu_;
  std::filesystem::path imagesDir_;

  // Which speed objects may be used: the list indexes exist; the trigram table exists with its
  // triggers (usable) and holds every entry (ready).
  std::atomic<bool> listIndexesReady_{false};
  // The index that finds an entry's full-text rows by rowid exists.
  std::atomic<bool> ftsEntryIndexReady_{false};
  std::atomic<bool> trigramUsable_{false};
  std::atomic<bool> trigramReady_{false};
  std::atomic<bool> resetTrigramRequested_{false};
  // The tag links of a large file that never tracked them are still to be backfilled.
  std::atomic<bool> linkBackfillOwed_{false};
  std::mutex progressMu_;
  IndexBuildState progress_;          // guarded by progressMu_
  IndexBuildListener progressListener_;  // guarded by progressMu_
  std::mutex builderMu_;
  std::condition_variable builderDone_;
  bool building_ = false;       // guarded by builderMu_
  bool builderClosed_ = false;  // guarded by builderMu_
  std::jthread builder_;
};

}  // namespace brindlemoor::storage::sqlite
