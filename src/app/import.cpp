// Bringing bundle files back into the vault, entry by entry, with duplicate detection by hash.
#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/bundle_reader.h"
#include "app/progress.h"
#include "app/service.h"
#include "app/types.h"
#include "base/context.h"
#include "base/fileio.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/timefmt.h"
#include "crypto/envelope.h"
#include "hashing/secret_hash.h"
#include "hashing/sha256.h"
#include "platform/shell.h"
#include "security/keymanager.h"
#include "storage/store.h"

namespace brindlemoor::app {
namespace {

// "created_at" of a bundle entry, its offset kept. "Z" reads as UTC. A numeric offset that the
// local zone has at that time reads in the local zone (so the stored time carries the zone's
// name, as captured times do); any other offset stands as a zone without a name.
base::Time importCreatedAt(std::string_view text) {
  if (!text.empty()) {
    if (auto t = base::parseRfc3339(text)) {
      if (text.ends_with('Z')) return *t;
      base::Time local = base::localTime(t->instant);
      if (local.offsetSeconds == t->offsetSeconds) return local;
      t->zone.clear();
      return *t;
    }
  }
  return base::nowUtc();
}

}  // namespace

// Writes the entries of one import in batches of the store: a commit per entry is what makes a
// large import slow. A batch is bounded by time, which keeps captures that wait for the writer
// from being held up for long, and by count, which bounds the entries the batch keeps for undoing
// a failed one. Every commit rewrites the index pages that the batch's entries touched, and the
// ids and hashes fall all over those indexes, so a batch of a few hundred entries pays about a
// page write per entry and index: the count bound sits well above what the time bound lets in.
// Each entry still succeeds or fails on its own. When no batch can be opened, the entry goes
// through the store's own one-entry calls, which give the same results.
class Service::ImportWriter {
 public:
  static constexpr std::size_t kMaxBatchEntries = 8192;
  static constexpr std::chrono::milliseconds kMaxBatchTime{50};

  ImportWriter(storage::Store& store, ImportResult& result) : store_(store), result_(result) {}
  ImportWriter(const ImportWriter&) = delete;
  ImportWriter& operator=(const ImportWriter&) = delete;
  ~ImportWriter() { closeBatch(); }

  base::Result<bool> hashExists(std::string_view hash) {
    if (storage::ImportBatch* batch = openBatch()) return batch->HashExists(hash);
    return store_.HashExists(base::Context(), hash);
  }

  base::Status insert(const storage::ExportRawEntry& row) {
    storage::ImportBatch* batch = openBatch();
    if (batch == nullptr) return store_.ImportRawEntry(base::Context(), row);
    base::Status stored = batch->ImportRawEntry(row);
    if (stored) pending_.push_back({row.ID, result_.Errors.size()});
    return stored;
  }

  // Commits the batch once it is full, old enough, or undone by a failure. Skipped and failed
  // entries count towards a full batch too: their duplicate checks held the writer as well.
  void entryDone() {
    if (!batch_) return;
    bool full = ++entriesInBatch_ >= kMaxBatchEntries;
    bool old = std::chrono::steady_clock::now() - batchStart_ >= kMaxBatchTime;
    if (full || old || !batch_->Intact()) closeBatch();
  }

  void closeBatch() {
    if (!batch_) return;
    base::Status committed = batch_->Commit();
    batch_.reset();
    entriesInBatch_ = 0;
    if (!committed) unstorePending(committed.error());
    pending_.clear();
  }

 private:
  // An entry counted imported in the open batch, and where its error goes in file order.
  struct Pending {
    std::string id;
    std::size_t errorSlot;
  };

  storage::ImportBatch* openBatch() {
    if (!batch_) {
      auto begun = store_.BeginImportBatch(base::Context());
      if (!begun) return nullptr;
      batch_ = std::move(*begun);
      batchStart_ = std::chrono::steady_clock::now();
    }
    return batch_.get();
  }

  // The batch was not stored: its entries count as failed, each with the reason, in file order.
  void unstorePending(const base::Error& err) {
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
      --result_.Imported;
      ++result_.Failed;
      auto slot = result_.Errors.begin() + static_cast<std::ptrdiff_t>(it->errorSlot);
      result_.Errors.insert(slot, fmt::format("insert {}: {}", it->id, err.message()));
    }
  }

  storage::Store& store_;
  ImportResult& result_;
  std::unique_ptr<storage::ImportBatch> batch_;
  std::chrono::steady_clock::time_point batchStart_;
  std::size_t entriesInBatch_ = 0;
  std::vector<Pending> pending_;
};

base::Result<std::string> Service::PickImportFile() {
  platform::Shell* sh = shell();
  if (sh == nullptr) return base::fail("not ready");
  auto picked = sh->OpenFileDialog(platform::OpenDialogOptions{
      .Title = "Import Clips", .Filters = {{"Clip Bundle (*.clipbundle)", "*.clipbundle"}}});
  if (picked && !picked->empty()) chosenImports_.remember(*picked);
  return picked;
}

base::Result<std::string> Service::ReceiveImportUpload(std::string_view bytes) {
  if (bytes.size() > kMaxImportUploadBytes) {
    return base::fail("the import file is larger than " +
                      base::byteSizeText(kMaxImportUploadBytes));
  }
  auto file = transfers_.add(TransferKind::Upload, "");
  if (!file) return base::fail(base::wrap("storing the import file", file.error()));
  if (auto written = base::writeFileInPlace(file->path, bytes, 0600); !written) {
    transfers_.release(file->id);
    return base::fail(base::wrap("storing the import file", written.error()));
  }
  return base::pathToUtf8(file->path);
}

base::Status Service::DiscardImport(std::string_view path) {
  releaseUpload(path);
  return {};
}

void Service::releaseUpload(std::string_view path) {
  if (auto upload = transfers_.findPath(TransferKind::Upload, path)) transfers_.release(upload->id);
}

base::Status Service::requireChosenImportFile(std::string_view path) const {
  if (base::trimSpace(path).empty()) return base::fail("no file selected");
  if (!chosenImports_.contains(path) && !transfers_.findPath(TransferKind::Upload, path)) {
    return base::fail("import file was not chosen by the user");
  }
  return {};
}

base::Result<ExportBundle> Service::PreviewImport(std::string_view path) {
  if (auto chosen = requireChosenImportFile(path); !chosen) return base::fail(chosen.error());
  auto bundle = readBundle(base::pathFromUtf8(path));
  // An upload that is no bundle is of no further use; the page asks for another file.
  if (!bundle) releaseUpload(path);
  return bundle;
}

base::Result<ImportResult> Service::ConfirmImport(std::string_view path) {
  if (auto chosen = requireChosenImportFile(path); !chosen) return base::fail(chosen.error());
  auto bundle = readBundle(base::pathFromUtf8(path));
  // An upload is read once: a secrets bundle's plaintext leaves the disk before the import runs.
  releaseUpload(path);
  if (!bundle) return base::fail(bundle.error());

  ImportResult result;
  const auto total = std::int64_t(bundle->Entries.size());
  BundleProgress progress(shell(), "import", total);
  {
    ImportWriter writer(store_, result);
    std::int64_t done = 0;
    for (BundleEntry& entry : bundle->Entries) {
      importEntry(entry, writer, result);
      writer.entryDone();
      crypto::ZeroBytes(entry.Content);  // a secrets bundle carries plaintext
      entry = BundleEntry{};
      progress.advance(++done);
    }
  }  // the last batch is committed here
  progress.finish(total);
  if (result.Imported > 0) emitRefresh();
  base::logf("[import] imported={} skipped={} failed={} from {}", result.Imported, result.Skipped,
             result.Failed, path);
  return result;
}

void Service::importEntry(BundleEntry& entry, ImportWriter& writer, ImportResult& result) {
  auto failed = [&](std::string message) {
    ++result.Failed;
    result.Errors.push_back(std::move(message));
  };
  if (isExportExcludedType(entry.Type)) {
    ++result.Skipped;
    return;
  }
  // A secret is hashed with the keyed hash of this vault's master key, as the store hashes the
  // secrets it makes, whatever hash the file gives: a plain digest of a secret must never be
  // stored, and one keyed by another vault's key would never match.
  const bool secret = entry.Type == "secret";
  base::SecretBytes key;
  if (secret) {
    auto unlocked = masterKey();
    if (!unlocked) return failed(fmt::format("keyring error: {}", unlocked.error().message()));
    key = std::move(*unlocked);
  }
  std::string hash;
  if (secret) {
    auto keyed = hashing::SecretContentHash(key, entry.Content);
    if (!keyed) return failed(fmt::format("hash check {}: {}", entry.ID, keyed.error().message()));
    hash = std::move(*keyed);
  } else {
    hash = entry.Hash.empty() ? hashing::SHA256String(entry.Content) : entry.Hash;
  }
  auto exists = writer.hashExists(hash);
  if (!exists) return failed(fmt::format("hash check {}: {}", entry.ID, exists.error().message()));
  if (*exists) {
    ++result.Skipped;
    return;
  }

  storage::ExportRawEntry row;
  row.ID = entry.ID;
  row.Type = entry.Type;
  row.Title = entry.Title;
  row.ContentPreview = entry.ContentPreview;
  row.Hash = std::move(hash);
  row.IsPinned = entry.IsPinned;
  row.CreatedAt = importCreatedAt(entry.CreatedAt);
  row.UsageCount = entry.UsageCount;
  if (secret) {
    auto sealed = crypto::EncryptWithEnvelope(key, base::asBytes(entry.Content));
    crypto::ZeroBytes(key);
    if (!sealed) return failed(fmt::format("encrypt secret: {}", sealed.error().message()));
    row.EncryptedData = std::move(sealed->EncryptedData);
    row.EncryptedDataKey = std::move(sealed->EncryptedDataKey);
    row.DataNonce = std::move(sealed->DataNonce);
    row.KeyNonce = std::move(sealed->KeyNonce);
    row.ContentPreview = kBulletPreview;
  } else {
    row.ContentFull = std::move(entry.Content);
  }

  if (auto stored = writer.insert(row); !stored) {
    return failed(fmt::format("insert {}: {}", entry.ID, stored.error().message()));
  }
  ++result.Imported;
}

}  // namespace brindlemoor::app
