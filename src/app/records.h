#pragma once
// The records the service hands to the page: a page of the clip list, the records of export and
// import, and the bundle file record.

#include <cstdint>
#include <string>
#include <vector>

#include "storage/entry.h"

namespace brindlemoor::app {

// One page of the clip list (GetClipsPage).
struct ClipsPage {
  std::vector<storage::Entry> Entries;
  std::string Next;  // the cursor of the next page; empty when no row follows
  // The vault's change count, read before the rows: the page holds every change up to it.
  std::int64_t Change = 0;
  friend bool operator==(const ClipsPage&, const ClipsPage&) = default;
};

// One element of a bundle's "entries".
struct BundleEntry {
  std::string ID;  // "id", left out when empty (always empty in a secrets bundle)
  std::string Type;
  std::string Title;
  std::string Content;
  std::string ContentPreview;
  std::string Hash;  // "hash", left out when empty (always empty in a secrets bundle)
  bool IsPinned = false;
  std::string CreatedAt;  // UTC, RFC 3339 with whole seconds
  std::int64_t UsageCount = 0;
  friend bool operator==(const BundleEntry&, const BundleEntry&) = default;
};

// The whole bundle file.
struct ExportBundle {
  std::string Version;
  std::string Format;
  std::string AppVersion;
  std::string ExportedAt;
  std::string Warning;  // "warning", left out when empty
  std::int64_t EntryCount = 0;
  std::vector<BundleEntry> Entries;
  friend bool operator==(const ExportBundle&, const ExportBundle&) = default;
};

inline constexpr const char* kBundleVersion = "1";
inline constexpr const char* kBundleAppVersion = "1.3.3";
inline constexpr const char* kPlainBundleFormat = "brindlemoor-bundle";
inline constexpr const char* kSecretsBundleFormat = "brindlemoor-secrets";
inline constexpr const char* kSecretsWarning =
    "This file contains plaintext secrets. Transfer securely and delete after import.";
// Eight U+2022 bullets: the preview of every secret in a bundle.
inline constexpr const char* kBulletPreview = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

struct ExportResult {
  std::int64_t Exported = 0;
  std::int64_t SecretsCount = 0;
  std::string BundlePath;
  std::string SecretsPath;
  friend bool operator==(const ExportResult&, const ExportResult&) = default;
};

// A file made for the page to download: fetched from the bridge by `ID`, saved as `Name`.
struct DownloadFile {
  std::string ID;
  std::string Name;
  friend bool operator==(const DownloadFile&, const DownloadFile&) = default;
};

// An export made for a page in a browser: the counts of ExportResult and the files to download,
// the plain bundle first and the secrets bundle after it when one was written.
struct ExportDownload {
  std::int64_t Exported = 0;
  std::int64_t SecretsCount = 0;
  std::vector<DownloadFile> Files;
  friend bool operator==(const ExportDownload&, const ExportDownload&) = default;
};

struct ImportResult {
  std::int64_t Imported = 0;
  std::int64_t Skipped = 0;
  std::int64_t Failed = 0;
  std::vector<std::string> Errors;  // one per failed entry, in file order
  friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

}  // namespace brindlemoor::app
