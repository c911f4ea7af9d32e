// Exporting chosen clips to a plain bundle and, on request, secrets to a secrets bundle.
#include "app/export.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "app/bundle_writer.h"
#include "app/progress.h"
#include "app/service.h"
#include "app/types.h"
#include "base/context.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/timefmt.h"
#include "crypto/envelope.h"
#include "platform/shell.h"
#include "security/keymanager.h"
#include "storage/store.h"

namespace brindlemoor::app {
namespace {

constexpr std::string_view kBundleExtension = ".clipbundle";

std::string bundleTime(const base::Time& t) {
  return base::formatRfc3339(base::utcTime(t.instant));
}

// The names to export, in request order: exportable, not "secret", each once; the default
// types when none is left; "secret" last when secrets are wanted.
std::vector<std::string> exportTypes(const std::vector<std::string>& requested,
                                     bool includeSecrets) {
  std::vector<std::string> kept;
  for (const std::string& name : requested) {
    // A requested "secret" is dropped here too, so the includeSecrets flag alone decides whether
    // secrets are read.
    if (isExportExcludedType(name) || name == "secret") continue;
    if (std::ranges::find(kept, name) != kept.end()) continue;
    kept.push_back(name);
  }
  // A request whose names were all dropped ends up like an empty one: {"secret"} with the flag set
  // gives the default types followed by "secret".
  if (kept.empty()) kept.assign(kDefaultExportTypes.begin(), kDefaultExportTypes.end());
  if (includeSecrets) kept.emplace_back("secret");
  return kept;
}

// Entries and EntryCount stay unset, because the streaming writeBundle counts the entries itself
// and does not use the header's own.
ExportBundle bundleHeader(const char* format, const std::string& exportTime) {
  ExportBundle bundle;
  bundle.Version = kBundleVersion;
  bundle.Format = format;
  bundle.AppVersion = kBundleAppVersion;
  bundle.ExportedAt = exportTime;
  return bundle;
}

// The entries of one bundle, read from the snapshot as the writer asks for them. The writer
// goes through them twice, measuring and then writing; progress moves while they are written.
class BundleRows {
 public:
  // Holds references only, so the snapshot, the index list and the progress must outlive the
  // object. Each write needs a fresh object, since the passes are counted over its whole life.
  BundleRows(storage::ExportSnapshot& rows, const std::vector<std::size_t>& indexes,
             BundleProgress& progress, std::int64_t progressBefore)
      : rows_(rows), indexes_(indexes), progress_(progress), progressBefore_(progressBefore) {}

  // Hands each row's entry, made by `entryOf` (which may leave a row out), to `each`.
  template <class EntryOf>
  base::Status pass(const std::function<base::Status(const BundleEntry&)>& each,
                    const EntryOf& entryOf) {
    // The writer's first call only measures, so progress stays still until the second call, the
    // one that fills the file.
    const bool writing = ++passes_ == 2;
    std::int64_t done = 0;
    for (std::size_t index : indexes_) {
      auto row = rows_.Read(index);
      if (!row) return base::fail(base::wrap("reading entries", row.error()));
      if (auto taken = entryOf(std::move(*row), each); !taken) return taken;
      // A row that entryOf left out still counts as done, so the figure reaches the announced
      // total. With 10 plain rows before it, a secrets bundle of 3 rows reports 11, 12 and 13.
      if (writing) progress_.advance(progressBefore_ + ++done);
    }
    return {};
  }

 private:
  storage::ExportSnapshot& rows_;
  const std::vector<std::size_t>& indexes_;
  BundleProgress& progress_;
  std::int64_t progressBefore_;
  int passes_ = 0;
};

}  // namespace

// Empties the row's strings by moving them into the entry. That is fine in both passes, because
// each pass reads the row from the snapshot anew.
BundleEntry plainBundleEntry(storage::ExportRawEntry&& row) {
  BundleEntry entry;
  entry.ID = std::move(row.ID);
  entry.Type = std::move(row.Type);
  entry.Title = std::move(row.Title);
  entry.Content = std::move(row.ContentFull);
  entry.ContentPreview = std::move(row.ContentPreview);
  entry.Hash = std::move(row.Hash);
  entry.IsPinned = row.IsPinned;
  entry.CreatedAt = bundleTime(row.CreatedAt);
  entry.UsageCount = row.UsageCount;
  return entry;
}

// Decrypts one secret row, giving nullopt for a row without encrypted data or one that does not
// decrypt, so that a single bad row does not stop the export. The returned Content is plaintext,
// and wiping it is left to the caller.
std::optional<BundleEntry> secretBundleEntry(const storage::ExportRawEntry& row,
                                             std::span<const std::uint8_t> key) {
  if (row.EncryptedData.empty()) return std::nullopt;
  auto plain = crypto::DecryptWithEnvelope(
      key, crypto::EncryptedPayload{row.EncryptedData, row.EncryptedDataKey, row.DataNonce,
                                    row.KeyNonce});
  if (!plain) {
    base::logf("[export] skipping secret {}: decrypt error: {}", row.ID, plain.error().message());
    return std::nullopt;
  }
  // ID and Hash stay empty, and the encoder then omits their keys from the bundle.
  BundleEntry entry;
  entry.Type = "secret";
  entry.Title = row.Title;
  entry.Content = std::string(base::asText(*plain));
  entry.ContentPreview = kBulletPreview;
  entry.IsPinned = row.IsPinned;
  entry.CreatedAt = bundleTime(row.CreatedAt);
  entry.UsageCount = row.UsageCount;
  crypto::ZeroBytes(*plain);
  return entry;
}

// Both "/a/clips.clipbundle" and "/a/clips" give "/a/clips.secrets.clipbundle". The local name
// base hides the namespace of that name inside this function.
std::string secretsBundlePath(const std::string& bundlePath) {
  std::string_view base = bundlePath;
  if (base.ends_with(kBundleExtension)) base.remove_suffix(kBundleExtension.size());
  return std::string(base) + ".secrets.clipbundle";
}

base::Result<ExportResult> Service::ExportClips(const std::vector<std::string>& types,
                                                bool includeSecrets) {
  platform::Shell* sh = shell();
  if (sh == nullptr) return base::fail("not ready");
  ExportTarget dialog;
  // Runs inside exportTo, after the rows have been chosen, so clips added while the dialog is open
  // are not part of the export.
  dialog.plain = [sh]() -> base::Result<std::string> {
    auto chosen = sh->SaveFileDialog(
        platform::SaveDialogOptions{.Title = "Export Clips",
                                    .DefaultFilename = std::string(kDefaultExportName),
                                    .Filters = {{"Clip Bundle (*.clipbundle)", "*.clipbundle"}}});
    if (!chosen) return base::fail(base::wrap("save dialog", chosen.error()));
    std::string path = std::move(*chosen);
    // An empty path gets no extension, because exportTo takes emptiness to mean that no file was
    // chosen. The match is by exact bytes, so "a.CLIPBUNDLE" becomes "a.CLIPBUNDLE.clipbundle".
    if (!path.empty() && !path.ends_with(kBundleExtension)) path += kBundleExtension;
    return path;
  };
  dialog.secrets = [](const std::string& plainPath) -> base::Result<std::string> {
    return secretsBundlePath(plainPath);
  };
  return exportTo(types, includeSecrets, dialog);
}

base::Result<ExportDownload> Service::ExportForDownload(const std::vector<std::string>& types,
                                                        bool includeSecrets) {
  ExportDownload download;
  // Registers a transfer file and lists it in the download before anything is written to it.
  // exportTo asks for the plain file first and the secrets file second, so Files has that order,
  // which the clean-up below relies on.
  auto privateFile = [&](std::string name) -> base::Result<std::string> {
    auto file = transfers_.add(TransferKind::Download, std::move(name));
    if (!file) return base::fail(base::wrap("writing bundle", file.error()));
    download.Files.push_back({file->id, file->name});
    return base::pathToUtf8(file->path);
  };
  ExportTarget files;
  files.plain = [&] { return privateFile(std::string(kDefaultExportName)); };
  files.secrets = [&](const std::string&) {
    return privateFile(secretsBundlePath(std::string(kDefaultExportName)));
  };
  auto result = exportTo(types, includeSecrets, files);
  // A file that was not written whole is not offered.
  const std::size_t written = !result ? 0 : result->SecretsPath.empty() ? 1 : 2;
  // Files are dropped from the back, so the plain one goes last. If only the secrets write failed,
  // two files are listed and one was written, so the secrets file is released. If the export
  // failed, both counts lead to zero, which is why this runs before the error is returned.
  while (download.Files.size() > written) {
    transfers_.release(download.Files.back().ID);
    download.Files.pop_back();
  }
  if (!result) return base::fail(result.error());
  download.Exported = result->Exported;
  download.SecretsCount = result->SecretsCount;
  return download;
}

std::optional<TransferFile> Service::TakeDownload(std::string_view id) {
  return transfers_.claim(TransferKind::Download, id);
}

void Service::FinishDownload(std::string_view id) { transfers_.release(id); }

base::Result<ExportResult> Service::exportTo(const std::vector<std::string>& types,
                                             bool includeSecrets, const ExportTarget& target) {
  // The rows are chosen now, before the dialog, and read from this snapshot while the bundles
  // are written, one at a time.
  auto snapshot = store_.OpenExportSnapshot(base::Context(), exportTypes(types, includeSecrets));
  if (!snapshot) return base::fail(base::wrap("reading entries", snapshot.error()));
  // Refers into the snapshot held by the local above, which must therefore live until both bundles
  // are written.
  storage::ExportSnapshot& rows = **snapshot;
  std::vector<std::size_t> plainRows, secretRows;
  for (std::size_t i = 0; i < rows.Size(); ++i) {
    (rows.IsSecret(i) ? secretRows : plainRows).push_back(i);
  }

  // Taken once, before a path is asked for, so both bundles carry the same time and it lies close
  // to the moment the rows were chosen.
  const std::string exportTime = bundleTime(base::nowUtc());
  const std::int64_t plainCount = std::int64_t(plainRows.size());

  auto chosen = target.plain();
  if (!chosen) return base::fail(chosen.error());
  // No path chosen is a success with nothing exported, not an error, and no file is touched.
  if (chosen->empty()) return ExportResult{};
  const std::string& path = *chosen;

  // The total covers both bundles up front: 10 plain rows and 3 secrets give 13, and the plain
  // bundle alone brings progress to 10.
  const auto secretsToWrite = includeSecrets ? std::int64_t(secretRows.size()) : 0;
  BundleProgress progress(shell(), "export", plainCount + secretsToWrite);
  progress.advance(0);
  BundleRows plainSource(rows, plainRows, progress, 0);
  base::Status written = writeBundle(
      base::pathFromUtf8(path), bundleHeader(kPlainBundleFormat, exportTime),
      [&](const auto& each) {
        return plainSource.pass(each, [&](storage::ExportRawEntry&& row, const auto& take) {
          return take(plainBundleEntry(std::move(row)));
        });
      });
  if (!written) return base::fail(base::wrap("writing bundle", written.error()));
  progress.advance(plainCount);
  base::logf("[export] wrote {} plain entries to {}", plainCount, path);
  ExportResult result;
  result.Exported = plainCount;
  result.BundlePath = path;

  // Reached only once the plain bundle is complete. Without secret rows, no secrets file is asked
  // for or created.
  if (includeSecrets && !secretRows.empty()) {
    exportSecrets(rows, secretRows, exportTime, target, progress, result);
  }
  // Finishes at the full total even if the secrets bundle failed or was skipped, since
  // exportSecrets reports no error and may have stopped progress early.
  progress.finish(plainCount + secretsToWrite);
  return result;
}

// Everything here is reported in the log only: the plain bundle is already written.
void Service::exportSecrets(storage::ExportSnapshot& rows,
                            const std::vector<std::size_t>& secretRows,
                            const std::string& exportTime, const ExportTarget& target,
                            BundleProgress& progress, ExportResult& result) {
  // The key comes before the path, so a failure here leaves no download file registered for
  // secrets.
  auto key = masterKey();
  if (!key) {
    base::logf("[export] cannot get master key for secrets export: {}", key.error().message());
    return;
  }
  ExportBundle header = bundleHeader(kSecretsBundleFormat, exportTime);
  header.Warning = kSecretsWarning;
  // A row left out on the first pass (no encrypted data, or a decrypt error, logged once) is not
  // read again on the second.
  std::vector<bool> leftOut(secretRows.size(), false);
  std::int64_t count = 0;
  BundleRows secretSource(rows, secretRows, progress, result.Exported);
  auto secretsPath = target.secrets(result.BundlePath);
  if (!secretsPath) {
    crypto::ZeroBytes(*key);
    base::logf("[export] failed writing secrets bundle: {}", secretsPath.error().message());
    return;
  }
  const std::string& path = *secretsPath;
  base::Status written = writeBundle(base::pathFromUtf8(path), header, [&](const auto& each) {
    std::size_t k = 0;
    // The source runs twice, so the count starts again with each pass; otherwise 3 secrets would
    // be reported as 6.
    count = 0;
    return secretSource.pass(each, [&](storage::ExportRawEntry&& row, const auto& take) {
      // Numbers the rows by their place in secretRows. It advances before any row is left out, so
      // a row has the same number in both passes.
      const std::size_t at = k++;
      if (leftOut[at]) return base::Status();
      std::optional<BundleEntry> entry = secretBundleEntry(row, *key);
      if (!entry) {
        leftOut[at] = true;
        // Success without calling take leaves the row out and lets the pass go on. The mark keeps
        // the second pass in step with the first, as the writer fails when the two counts differ.
        return base::Status();
      }
      base::Status taken = take(*entry);
      // Wiped only after take has encoded the entry, and before its status is returned, so a
      // failed write wipes the plaintext as well.
      crypto::ZeroBytes(entry->Content);  // plaintext
      ++count;
      return taken;
    });
  });
  // Both passes need the key, so it is wiped only now, yet before the outcome is tested, which
  // covers a failed write too.
  crypto::ZeroBytes(*key);
  if (!written) {
    base::logf("[export] failed writing secrets bundle: {}", written.error().message());
    return;
  }
  base::logf("[export] wrote {} secrets to {}", count, path);
  // Set only after a complete write: ExportForDownload reads an empty SecretsPath as no secrets
  // file to offer. If every secret was left out, the path is still set and the count is 0.
  result.SecretsCount = count;
  result.SecretsPath = path;
}

}  // namespace brindlemoor::app
