#pragma once
// Building the two bundles from raw vault rows.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/records.h"
#include "storage/entry.h"

namespace brindlemoor::app {

// The plain bundle: one entry per row, in order. Row contents are moved into the bundle.
ExportBundle buildPlainBundle(std::vector<storage::ExportRawEntry>&& rows,
                              const std::string& exportTime);

// The secrets bundle: each row decrypted under `key`; a row without encrypted data is left out
// silently, one that fails to decrypt is logged and left out.
ExportBundle buildSecretsBundle(const std::vector<storage::ExportRawEntry>& rows,
                                std::span<const std::uint8_t> key, const std::string& exportTime);

// "backup.clipbundle" -> "backup.secrets.clipbundle".
std::string secretsBundlePath(const std::string& bundlePath);

}  // namespace brindlemoor::app
