// Bringing bundle files back into the vault, entry by entry, with duplicate detection by hash.
#include <fmt/format.h>

#include "app/bundle_reader.h"
#include "app/service.h"
#include "app/types.h"
#include "base/context.h"
#include "base/logger.h"
#include "base/text.h"
#include "base/timefmt.h"
#include "crypto/envelope.h"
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
    if (auto t = base::parseRFC3339(text)) {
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

base::Result<std::string> Service::PickImportFile() {
  platform::Shell* sh = shell();
  if (sh == nullptr) return base::fail("not ready");
  return sh->OpenFileDialog(platform::OpenDialogOptions{
      .Title = "Import Clips", .Filters = {{"Clip Bundle (*.clipbundle)", "*.clipbundle"}}});
}

base::Result<ExportBundle> Service::PreviewImport(std::string_view path) {
  if (base::trimSpace(path).empty()) return base::fail("no file selected");
  return readBundle(std::filesystem::path(std::string(path)));
}

base::Result<ImportResult> Service::ConfirmImport(std::string_view path) {
  if (base::trimSpace(path).empty()) return base::fail("no file selected");
  auto bundle = readBundle(std::filesystem::path(std::string(path)));
  if (!bundle) return base::fail(bundle.error());

  ImportResult result;
  for (BundleEntry& entry : bundle->Entries) {
    importEntry(entry, result);
    crypto::ZeroBytes(entry.Content);  // a secrets bundle carries plaintext
    entry = BundleEntry{};
  }
  if (result.Imported > 0) emitRefresh();
  base::logf("[import] imported={} skipped={} failed={} from {}", result.Imported, result.Skipped,
             result.Failed, path);
  return result;
}

void Service::importEntry(BundleEntry& entry, ImportResult& result) {
  auto failed = [&](std::string message) {
    ++result.Failed;
    result.Errors.push_back(std::move(message));
  };
  if (isExportExcludedType(entry.Type)) {
    ++result.Skipped;
    return;
  }
  const base::Context never;
  std::string hash = entry.Hash.empty() ? hashing::SHA256String(entry.Content) : entry.Hash;
  auto exists = store_.HashExists(never, hash);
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
  if (entry.Type == "secret") {
    auto key = masterKey();
    if (!key) return failed(fmt::format("keyring error: {}", key.error().message()));
    auto sealed = crypto::EncryptWithEnvelope(*key, base::asBytes(entry.Content));
    crypto::ZeroBytes(*key);
    if (!sealed) return failed(fmt::format("encrypt secret: {}", sealed.error().message()));
    row.EncryptedData = std::move(sealed->EncryptedData);
    row.EncryptedDataKey = std::move(sealed->EncryptedDataKey);
    row.DataNonce = std::move(sealed->DataNonce);
    row.KeyNonce = std::move(sealed->KeyNonce);
    row.ContentPreview = kBulletPreview;
  } else {
    row.ContentFull = std::move(entry.Content);
  }

  if (auto stored = store_.ImportRawEntry(never, row); !stored) {
    return failed(fmt::format("insert {}: {}", entry.ID, stored.error().message()));
  }
  ++result.Imported;
}

}  // namespace brindlemoor::app
