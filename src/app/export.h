#pragma once
// Turning raw vault rows into bundle entries.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/records.h"
#include "storage/entry.h"

namespace brindlemoor::app {

// The plain bundle's entry for a row; the row's texts are moved into it.
BundleEntry plainBundleEntry(storage::ExportRawEntry&& row);

// The secrets bundle's entry for a row, decrypted under `key`: nothing for a row without
// encrypted data (silently) or one that fails to decrypt (logged). The caller wipes the entry's
// content once it is written.
std::optional<BundleEntry> secretBundleEntry(const storage::ExportRawEntry& row,
                                             std::span<const std::uint8_t> key);

// "backup.clipbundle" -> "backup.secrets.clipbundle".
std::string secretsBundlePath(const std::string& bundlePath);

}  // namespace brindlemoor::app
