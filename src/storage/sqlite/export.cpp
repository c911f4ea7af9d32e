// Raw rows for export and import: whole entries with their encrypted columns.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "storage/sqlite/export_statements.h"
#include "storage/sqlite/fts_rows.h"
#include "storage/sqlite/rows.h"
#include "storage/sqlite/store.h"
#include "storage/sqlite/write_statements.h"

namespace brindlemoor::storage::sqlite {

std::string exportListStatement(std::size_t types) {
  std::string placeholders;
  for (std::size_t i = 0; i < types; ++i) placeholders += i == 0 ? "?" : ",?";
  std::string sql(kExportListOfTypes);
  return sql.replace(sql.find(kTypesMark), kTypesMark.size(), placeholders);
}

namespace {

// The creation time of an exported row: the stored text read and presented as RFC 3339, then
// read back as a UTC time ("...Z", or a plain "YYYY-MM-DD HH:MM:SS[.fraction]"). A stored time
// at another offset, or a text that is not a time, is exported as `now`.
base::Time exportedCreatedAt(std::string_view stored, const base::Time& now) {
  std::string presented = base::presentCreatedAt(stored);
  if (presented.ends_with('Z')) {
    if (auto t = base::parseRfc3339(presented)) return base::utcTime(t->instant);
  }
  bool plain = presented.size() >= 19 && presented[10] == ' ' &&
               presented.find_first_not_of("0123456789.", 19) == std::string::npos;
  if (plain) {
    if (auto t = base::parseStored(presented)) return base::utcTime(t->instant);
  }
  return now;
}

// One exported row from kExportRow. The title is read as it is stored; a NULL title (never
// written by this system) cannot be read as text and fails.
constexpr const char* kNullTitle = "reading title: converting NULL to string is unsupported";

base::Result<ExportRawEntry> exportRowFrom(const Statement& stmt, const base::Time& now) {
  if (stmt.isNull(2)) return base::fail(kNullTitle);
  return ExportRawEntry{.ID = stmt.text(0),
                        .Type = stmt.text(1),
                        .Title = stmt.text(2),
                        .ContentFull = stmt.text(3),
                        .ContentPreview = stmt.text(4),
                        .Hash = stmt.text(5),
                        .IsPinned = stmt.int64(6) == 1,
                        .CreatedAt = exportedCreatedAt(stmt.text(7), now),
                        .UsageCount = stmt.int64(8),
                        .EncryptedData = stmt.bytes(9),
                        .EncryptedDataKey = stmt.bytes(10),
                        .DataNonce = stmt.bytes(11),
                        .KeyNonce = stmt.bytes(12)};
}

// Whether any row carries `hash`, read on `conn`. Every row counts, expired or not.
base::Result<bool> hashExistsOn(Connection& conn, std::string_view hash) {
  auto stmt = conn.prepare(kCountOfHash);
  if (!stmt) return base::fail(stmt.error());
  auto row = stmt->bindAll(hash).step();
  if (!row) return base::fail(row.error());
  return *row && stmt->int64(0) > 0;
}

// Writes one imported row (entry, tag link, full-text row) on `db`, inside the caller's
// transaction. The row gets a new id; its own is ignored. `rowWritten` tells whether the entry's
// row went in: when a later statement then fails, the caller must undo it, since only the failed
// statement itself was rolled back.
base::Status insertRawRowOn(Connection& db, const ExportRawEntry& entry, bool& rowWritten) {
  rowWritten = false;
  base::Time now = base::nowUtc();
  std::string id = base::makeEntryId(entry.Hash, now);
  bool secret = entry.Type == "secret";
  std::string_view content = entry.ContentFull;
  std::string preview = entry.ContentPreview;
  SecretColumns columns;
  if (secret) {
    // A secret's preview is never made from its content, which would put the plaintext in a
    // plain column: without a preview of its own it gets eight bullets.
    content = "";
    columns = {entry.EncryptedData, entry.EncryptedDataKey, entry.DataNonce, entry.KeyNonce};
    if (preview.empty()) preview = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  } else if (preview.empty()) {
    preview = base::makePreview(entry.ContentFull);
  }
  // Written in the zone the time carries, without conversion.
  std::string createdAt = base::formatStored(entry.CreatedAt.isZero() ? now : entry.CreatedAt);

  auto row = db.prepare(kInsertImportedEntry);
  if (!row) return base::fail(row.error());
  row->bindAll(id, preview, content, columns.data, columns.dataKey, columns.nonce, columns.keyNonce,
               entry.Type, entry.Hash, entry.Title, createdAt, entry.IsPinned ? 1 : 0,
               entry.UsageCount);
  if (auto done = row->run(); !done) return done;
  rowWritten = true;

  auto link = db.prepare(kLinkToTagUnlessLinked);
  if (!link) return base::fail(link.error());
  if (auto done = link->bindAll(id, entry.Type).run(); !done) return done;

  auto fts = db.prepare(kInsertFtsRow);
  if (!fts) return base::fail(fts.error());
  return fts->bindAll(id, content, entry.Title).run();
}

}  // namespace

// The export's rows as a snapshot: one read transaction, held until the snapshot ends, in which
// the chosen rows are listed (rowid and whether secret, in the export order, with the expiry
// filter applied once) and then read one by one by rowid. Listing first makes the counts exact
// before any row is read, and the rows read later are the ones listed, whatever is written
// meanwhile.
class Store::ReaderExportSnapshot final : public ExportSnapshot {
 public:
  struct Listed {
    std::int64_t rowid;
    bool secret;
  };

  ReaderExportSnapshot(ReadPool::Lease lease, std::vector<Listed> rows, const base::Time& now)
      : lease_(std::move(lease)), rows_(std::move(rows)), now_(now) {}
  ReaderExportSnapshot(const ReaderExportSnapshot&) = delete;
  ReaderExportSnapshot& operator=(const ReaderExportSnapshot&) = delete;
  ~ReaderExportSnapshot() override { (void)lease_->exec("COMMIT"); }

  std::size_t Size() const override { return rows_.size(); }
  bool IsSecret(std::size_t index) const override { return rows_.at(index).secret; }

  base::Result<ExportRawEntry> Read(std::size_t index) override {
    auto stmt = lease_->prepare(kExportRow);
    if (!stmt) return base::fail(stmt.error());
    auto row = stmt->bindAll(rows_.at(index).rowid).step();
    if (!row) return base::fail(row.error());
    if (!*row) return base::fail("reading entry: row not found");
    return exportRowFrom(*stmt, now_);
  }

 private:
  ReadPool::Lease lease_;
  std::vector<Listed> rows_;
  base::Time now_;
};

base::Result<std::unique_ptr<ExportSnapshot>> Store::OpenExportSnapshot(
    const base::Context& ctx, const std::vector<std::string>& types) {
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  if (auto begun = (*conn)->exec("BEGIN"); !begun) return base::fail(begun.error());
  // From here on the snapshot (or the scope guard below) ends the transaction.
  struct EndRead {
    Connection* conn;
    ~EndRead() {
      if (conn != nullptr) (void)conn->exec("COMMIT");
    }
  } endRead{&**conn};

  std::vector<ReaderExportSnapshot::Listed> rows;
  if (!types.empty()) {
    auto stmt = (*conn)->prepareOnce(exportListStatement(types.size()));
    if (!stmt) return base::fail(stmt.error());
    for (size_t i = 0; i < types.size(); ++i) stmt->bind(static_cast<int>(i + 1), types[i]);
    for (;;) {
      auto row = stmt->step();
      if (!row) return base::fail(row.error());
      if (!*row) break;
      // A row that cannot be read fails the export here, before anything is written.
      if (stmt->int64(2) == 1) return base::fail(kNullTitle);
      rows.push_back({stmt->int64(0), stmt->int64(1) == 1});
    }
  }
  endRead.conn = nullptr;
  return std::make_unique<ReaderExportSnapshot>(std::move(*conn), std::move(rows), base::nowUtc());
}

base::Result<std::vector<ExportRawEntry>> Store::ExportRawEntries(
    const base::Context& ctx, const std::vector<std::string>& types) {
  if (types.empty()) return std::vector<ExportRawEntry>{};
  auto snapshot = OpenExportSnapshot(ctx, types);
  if (!snapshot) return base::fail(snapshot.error());
  std::vector<ExportRawEntry> rows;
  rows.reserve((*snapshot)->Size());
  for (std::size_t i = 0; i < (*snapshot)->Size(); ++i) {
    auto row = (*snapshot)->Read(i);
    if (!row) return base::fail(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

base::Result<bool> Store::HashExists(const base::Context& ctx, std::string_view hash) {
  auto conn = reader(ctx);
  if (!conn) return base::fail(conn.error());
  return hashExistsOn(**conn, hash);
}

base::Status Store::ImportRawEntry(const base::Context& ctx, const ExportRawEntry& entry) {
  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());
  Connection& db = **conn;
  bool rowWritten = false;
  return counted(inTransaction(db, [&] { return insertRawRowOn(db, entry, rowWritten); }));
}

// One transaction on the writer connection, held from Begin to Commit, and duplicate tests on
// the same connection so that they see the batch's rows. Entries are written without a savepoint
// each: a savepoint makes both full-text tables write their pending terms out as a segment of
// their own, per entry, which is most of what a savepoint per entry costs. An entry refused by
// its first statement leaves nothing (SQLite undoes the failed statement). One refused after its
// row went in is undone by rolling the transaction back and writing the batch's earlier entries
// again, which the batch keeps for that purpose.
//
// While the batch holds the writer, the connection commits without waiting for the disk
// (synchronous=NORMAL) and copies the log into the file less often (a larger checkpoint
// threshold); its own settings are back before the writer is given back, so captures keep them.
// A large import makes thousands of batches, and the ids and hashes of its entries fall all over
// the indexes, so every batch rewrites index pages that the last one rewrote as well: a flush of
// the log per commit, and a copy of those pages into the file every few commits, are most of
// what an import pays beyond one transaction. A committed batch still outlives the program being
// killed (its pages are with the operating system); only a power cut may take back the last
// batches, never harming the file, and importing the bundle again brings them back while the
// rest is skipped as duplicates.
class Store::WriterImportBatch final : public ImportBatch {
 public:
  WriterImportBatch(Store& store, WriterLease lease, std::string restoreSettings)
      : store_(store), lease_(std::move(lease)), restoreSettings_(std::move(restoreSettings)) {}
  WriterImportBatch(const WriterImportBatch&) = delete;
  WriterImportBatch& operator=(const WriterImportBatch&) = delete;
  ~WriterImportBatch() override {
    if (!committed_ && lease_->inTransaction()) (void)lease_->exec("ROLLBACK");
    (void)lease_->exec(restoreSettings_.c_str());
  }

  base::Result<bool> HashExists(std::string_view hash) override {
    if (!intact()) return base::fail(*lost_);
    auto exists = hashExistsOn(*lease_, hash);
    if (!exists) noteLoss(exists.error());
    return exists;
  }

  base::Status ImportRawEntry(const ExportRawEntry& entry) override {
    if (!intact()) return base::fail(*lost_);
    bool rowWritten = false;
    base::Status stored = insertRawRowOn(*lease_, entry, rowWritten);
    if (stored) {
      written_.push_back(entry);
      return stored;
    }
    noteLoss(stored.error());
    if (rowWritten && intact()) rewriteWithoutTheFailedEntry();
    return stored;
  }

  bool Intact() const override { return !lost_; }

  base::Status Commit() override {
    if (!intact()) return base::fail(*lost_);
    committed_ = true;
    base::Status done = lease_->exec("COMMIT");
    if (!done && lease_->inTransaction()) (void)lease_->exec("ROLLBACK");
    if (done && !written_.empty()) store_.noteChange();
    return done;
  }

 private:
  // After a failure SQLite may have rolled the whole transaction back (a full disk, an I/O
  // error): from then on nothing may be written as if it belonged to the batch, or a later
  // statement would run outside any transaction and outlive the batch's failed commit.
  void noteLoss(const base::Error& cause) {
    if (!lost_ && !lease_->inTransaction()) lost_ = base::wrap("import batch rolled back", cause);
  }
  bool intact() {
    if (!lost_ && !lease_->inTransaction()) lost_ = base::Error("import batch rolled back");
    return !lost_;
  }

  // The failed entry's row (and perhaps its tag link) stands in the transaction: it is rolled
  // back whole and begun again with the entries written before, so that nothing of the failed
  // entry remains. Should that fail, the batch is lost and its commit reports why.
  void rewriteWithoutTheFailedEntry() {
    Connection& db = *lease_;
    (void)db.exec("ROLLBACK");
    base::Status redone = db.exec("BEGIN IMMEDIATE");
    for (const ExportRawEntry& entry : written_) {
      if (!redone) break;
      bool rowWritten = false;
      redone = insertRawRowOn(db, entry, rowWritten);
    }
    if (redone) return;
    lost_ = base::wrap("import batch rolled back", redone.error());
    if (db.inTransaction()) (void)db.exec("ROLLBACK");
  }

  Store& store_;
  WriterLease lease_;
  std::string restoreSettings_;  // the pragmas that give the connection its own settings back
  std::vector<ExportRawEntry> written_;  // the entries stored so far, in order
  std::optional<base::Error> lost_;
  bool committed_ = false;
};

base::Result<std::unique_ptr<ImportBatch>> Store::BeginImportBatch(const base::Context& ctx) {
  auto conn = writer(ctx);
  if (!conn) return base::fail(conn.error());
  auto sync = queryInt(**conn, kReadSynchronous);
  if (!sync) return base::fail(sync.error());
  auto checkpointPages = queryInt(**conn, kReadCheckpointPages);
  if (!checkpointPages) return base::fail(checkpointPages.error());
  // A PRAGMA takes no parameters: the settings go back as the two integers SQLite gave.
  std::string restoreSettings = "PRAGMA synchronous=" + std::to_string(*sync) +
                                "; PRAGMA wal_autocheckpoint=" + std::to_string(*checkpointPages);
  if (*sync > 1) (void)(*conn)->exec(kSynchronousNormal);
  if (*checkpointPages > 0 && *checkpointPages < kImportCheckpointPages) {
    (void)(*conn)->exec(kImportCheckpointSetting);
  }
  if (auto begun = (*conn)->exec("BEGIN IMMEDIATE"); !begun) {
    (void)(*conn)->exec(restoreSettings.c_str());
    return base::fail(begun.error());
  }
  return std::make_unique<WriterImportBatch>(*this, std::move(*conn), std::move(restoreSettings));
}

}  // namespace brindlemoor::storage::sqlite
