#pragma once
// Records that the vault hands out: list rows, tag styling records and raw rows for bundles.

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/timefmt.h"

namespace brindlemoor::storage {

// One list row as the page sees it.
struct Entry {
  std::string ID;
  std::string ContentPreview;
  std::string Type;
  std::string Title;
  std::string CreatedAt;  // RFC 3339 with fraction, or the stored text when it is not a time
  bool IsPinned = false;
  std::int64_t UsageCount = 0;
  std::string LastUsedAt;  // the database's "YYYY-MM-DD HH:MM:SS" text, empty when never used
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Styling record of a content type.
struct Tag {
  std::string ID;
  std::string Name;
  std::string Label;
  std::string Color;
  std::string BGColor;
  std::string Icon;
  friend bool operator==(const Tag&, const Tag&) = default;
};

// One item on its way into the vault through Save: the captured text unchanged (for an image,
// the full path of its file), the content type and the title (empty for captures).
struct NewEntry {
  std::string Content;
  std::string Type;
  std::string Title;
};

// One stored row with its raw encrypted columns, for export and import.
struct ExportRawEntry {
  std::string ID;
  std::string Type;
  std::string Title;
  std::string ContentFull;
  std::string ContentPreview;
  std::string Hash;
  bool IsPinned = false;
  base::Time CreatedAt;
  std::int64_t UsageCount = 0;
  base::Bytes EncryptedData;
  base::Bytes EncryptedDataKey;
  base::Bytes DataNonce;
  base::Bytes KeyNonce;
  friend bool operator==(const ExportRawEntry&, const ExportRawEntry&) = default;
};

}  // namespace brindlemoor::storage
