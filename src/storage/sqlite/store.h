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

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

// The nine content types, in their fixed order.
inline constexpr std::string_view kValidTypes[] = {"text", "secret", "image", "code", "sql",
                                                   "json", "url",    "cmd",   "mfa"};
bool isValidType(std::string_view type);

class Store final : public storage::Store {
 public:
  // Opens (creating when absent) the vault file at `path` and brings its schema up to date.
  // Fails with the database's own message, unchanged, when the file cannot be opened or
  // created, is not a SQLite database, is read-only, or its schema cannot be applied; such a file
  // is left as it was.
  static base::Result<std::unique_ptr<Store>> Open(const std::string& path);
  ~Store() override;

  // Attaches the master key manager (not owned; it must outlive the store). Until then, and
  // while the manager holds no key, secret operations fail with ErrLocked.
  Store& WithKeyManager(security::MasterKeyManager* keyMgr);
  // The directory of captured image files. Image files are only read or deleted when their path
  // lies inside it; before it is set no image file is touched.
  Store& WithImagesDir(std::filesystem::path imagesDir);
  // Closes every connection; returns the first close error. Later calls fail.
  base::Status Close();

  // Steps of Open, each runnable again on an open store (they are idempotent).
  base::Status applySchema();
  base::Status migrateCheckConstraint();
  base::Status initTags();
  base::Status backfillEntryTags();

  // Stores one captured item: an empty or unknown type is stored as "text"; an image gets the
  // preview "[image]"; a secret is encrypted (ErrLocked without a key). The id is the hash and
  // createdAt in id form. Entry, tag link and full-text row are written in one transaction.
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

  base::Status UpdateEntryType(const base::Context& ctx, std::string_view id,
                               std::string_view entryType) override;
  base::Result<std::string> PasteTextByID(const base::Context& ctx, std::string_view id) override;
  base::Result<std::string> PasteLatestText(const base::Context& ctx,
                                            std::string_view typeFilter) override;

  base::Result<std::vector<ExportRawEntry>> ExportRawEntries(
      const base::Context& ctx, const std::vector<std::string>& types) override;
  base::Result<bool> HashExists(const base::Context& ctx, std::string_view hash) override;
  base::Status ImportRawEntry(const base::Context& ctx, const ExportRawEntry& entry) override;

 private:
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
  base::Result<ReadPool::Lease> reader(const base::Context& ctx);
  std::filesystem::path imagesDir() const;
  // A copy of the master key, or ErrLocked when there is no manager or it holds no key.
  base::Result<base::SecretBytes> masterKey() const;
  // An entry's type and its full content (the preview when there is none), read on `conn`.
  static base::Result<std::pair<std::string, std::string>> typeAndContentOn(Connection& conn,
                                                                            std::string_view id);
  // The plaintext of a secret entry, read and decrypted on `conn`.
  base::Result<std::string> decryptSecretContent(Connection& conn, std::string_view id) const;
  // Deletes an image entry's file when its path lies inside the images directory.
  void removeImageFile(std::string_view path) const;

  base::Status applySchemaOn(Connection& conn);
  base::Status migrateCheckConstraintOn(Connection& conn);
  base::Status initTagsOn(Connection& conn);
  base::Status backfillEntryTagsOn(Connection& conn);

  std::mutex writerMu_;
  std::unique_ptr<Connection> writer_;  // null once closed
  ReadPool readers_;
  std::atomic<security::MasterKeyManager*> keyMgr_{nullptr};
  mutable std::mutex imagesMu_;
  std::filesystem::path imagesDir_;
};

}  // namespace brindlemoor::storage::sqlite
