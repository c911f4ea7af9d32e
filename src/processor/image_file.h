#pragma once
// The file behind a captured image.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/timefmt.h"

namespace brindlemoor::security {
class MasterKeyManager;
}

namespace brindlemoor::processor {

// "<first 16 characters of hash>-<acceptedAt in UTC as YYYYMMDDhhmmss>.png"
std::string imageFileName(std::string_view hash, const base::Time& acceptedAt);

// Writes `png` to `name` in `dir`, replacing any file of that name, and returns the path written.
// When `keyMgr` holds a key and envelope encryption succeeds the file is the encrypted payload
// file "<name>.enc" (0600); otherwise (no manager, locked, or encryption failed) it is the PNG
// bytes unchanged, 0644. A failed write is returned as is.
base::Result<std::string> writeImageFile(std::string_view dir, std::string_view name,
                                         std::span<const std::uint8_t> png,
                                         const security::MasterKeyManager* keyMgr);

}  // namespace brindlemoor::processor
