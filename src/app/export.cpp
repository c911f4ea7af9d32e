// Exporting chosen clips to a plain bundle and, on request, secrets to a secrets bundle.
#include "app/export.h"

#include <algorithm>

#include "app/bundle_writer.h"
#include "app/service.h"
#include "app/types.h"
#include "base/context.h"
#include "base/logger.h"
#include "base/timefmt.h"
#include "crypto/envelope.h"
#include "platform/shell.h"
#include "security/keymanager.h"
#include "storage/store.h"

namespace brindlemoor::app {
namespace {

constexpr std::string_view kBundleExtension = ".clipbundle";

std::string bundleTime(const base::Time& t) {
  return base::formatRFC3339(base::utcTime(t.instant));
}

// The names to export, in request order: exportable, not "secret", each once; the default
// types when none is left; "secret" last when secrets are wanted.
std::vector<std::string> exportTypes(const std::vector<std::string>& requested,
                                     bool includeSecrets) {
  std::vector<std::string> kept;
  for (const std::string& name : requested) {
    if (isExportExcludedType(name) || name == "secret") continue;
    if (std::ranges::find(kept, name) != kept.end()) continue;
    kept.push_back(name);
  }
  if (kept.empty()) kept.assign(kDefaultExportTypes.begin(), kDefaultExportTypes.end());
  if (includeSecrets) kept.emplace_back("secret");
  return kept;
}

ExportBundle bundleHeader(const char* format, const std::string& exportTime) {
  ExportBundle bundle;
  bundle.Version = kBundleVersion;
  bundle.Format = format;
  bundle.AppVersion = kBundleAppVersion;
  bundle.ExportedAt = exportTime;
  return bundle;
}

}  // namespace

ExportBundle buildPlainBundle(std::vector<storage::ExportRawEntry>&& rows,
                              const std::string& exportTime) {
  ExportBundle bundle = bundleHeader(kPlainBundleFormat, exportTime);
  bundle.Entries.reserve(rows.size());
  for (storage::ExportRawEntry& row : rows) {
    BundleEntry& entry = bundle.Entries.emplace_back();
    entry.ID = std::move(row.ID);
    entry.Type = std::move(row.Type);
    entry.Title = std::move(row.Title);
    entry.Content = std::move(row.ContentFull);
    entry.ContentPreview = std::move(row.ContentPreview);
    entry.Hash = std::move(row.Hash);
    entry.IsPinned = row.IsPinned;
    entry.CreatedAt = bundleTime(row.CreatedAt);
    entry.UsageCount = row.UsageCount;
  }
  bundle.EntryCount = std::int64_t(bundle.Entries.size());
  return bundle;
}

ExportBundle buildSecretsBundle(const std::vector<storage::ExportRawEntry>& rows,
                                std::span<const std::uint8_t> key, const std::string& exportTime) {
  ExportBundle bundle = bundleHeader(kSecretsBundleFormat, exportTime);
  bundle.Warning = kSecretsWarning;
  for (const storage::ExportRawEntry& row : rows) {
    if (row.EncryptedData.empty()) continue;
    auto plain = crypto::DecryptWithEnvelope(
        key, crypto::EncryptedPayload{row.EncryptedData, row.EncryptedDataKey, row.DataNonce,
                                      row.KeyNonce});
    if (!plain) {
      base::logf("[export] skipping secret {}: decrypt error: {}", row.ID, plain.error().message());
      continue;
    }
    BundleEntry& entry = bundle.Entries.emplace_back();
    entry.Type = "secret";
    entry.Title = row.Title;
    entry.Content = std::string(base::asText(*plain));
    entry.ContentPreview = kBulletPreview;
    entry.IsPinned = row.IsPinned;
    entry.CreatedAt = bundleTime(row.CreatedAt);
    entry.UsageCount = row.UsageCount;
    crypto::ZeroBytes(*plain);
  }
  bundle.EntryCount = std::int64_t(bundle.Entries.size());
  return bundle;
}

std::string secretsBundlePath(const std::string& bundlePath) {
  std::string_view base = bundlePath;
  if (base.ends_with(kBundleExtension)) base.remove_suffix(kBundleExtension.size());
  return std::string(base) + ".secrets.clipbundle";
}

base::Result<ExportResult> Service::ExportClips(const std::vector<std::string>& types,
                                                bool includeSecrets) {
  platform::Shell* sh = shell();
  if (sh == nullptr) return base::fail("not ready");

  auto rows = store_.ExportRawEntries(base::Context(), exportTypes(types, includeSecrets));
  if (!rows) return base::fail(base::wrap("reading entries", rows.error()));
  std::vector<storage::ExportRawEntry> plainRows, secretRows;
  for (storage::ExportRawEntry& row : *rows) {
    (row.Type == "secret" ? secretRows : plainRows).push_back(std::move(row));
  }
  rows->clear();

  const std::string exportTime = bundleTime(base::nowUtc());
  const std::int64_t plainCount = std::int64_t(plainRows.size());
  ExportBundle plain = buildPlainBundle(std::move(plainRows), exportTime);

  auto chosen = sh->SaveFileDialog(
      platform::SaveDialogOptions{.Title = "Export Clips",
                                  .DefaultFilename = "brindlemoor-export.clipbundle",
                                  .Filters = {{"Clip Bundle (*.clipbundle)", "*.clipbundle"}}});
  if (!chosen) return base::fail(base::wrap("save dialog", chosen.error()));
  if (chosen->empty()) return ExportResult{};
  std::string path = std::move(*chosen);
  if (!path.ends_with(kBundleExtension)) path += kBundleExtension;

  if (auto written = writeBundle(path, plain); !written) {
    return base::fail(base::wrap("writing bundle", written.error()));
  }
  plain = ExportBundle{};
  base::logf("[export] wrote {} plain entries to {}", plainCount, path);
  ExportResult result;
  result.Exported = plainCount;
  result.BundlePath = path;

  if (includeSecrets && !secretRows.empty()) exportSecrets(secretRows, exportTime, path, result);
  return result;
}

// Everything here is reported in the log only: the plain bundle is already written.
void Service::exportSecrets(const std::vector<storage::ExportRawEntry>& secretRows,
                            const std::string& exportTime, const std::string& bundlePath,
                            ExportResult& result) {
  auto key = masterKey();
  if (!key) {
    base::logf("[export] cannot get master key for secrets export: {}", key.error().message());
    return;
  }
  ExportBundle secrets = buildSecretsBundle(secretRows, *key, exportTime);
  crypto::ZeroBytes(*key);
  const std::string path = secretsBundlePath(bundlePath);
  base::Status written = writeBundle(path, secrets);
  for (BundleEntry& entry : secrets.Entries) crypto::ZeroBytes(entry.Content);
  if (!written) {
    base::logf("[export] failed writing secrets bundle: {}", written.error().message());
    return;
  }
  base::logf("[export] wrote {} secrets to {}", secrets.EntryCount, path);
  result.SecretsCount = secrets.EntryCount;
  result.SecretsPath = path;
}

}  // namespace brindlemoor::app
