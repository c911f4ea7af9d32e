#pragma once
// The file behind a captured image.

#include <cstdint>
#include <filesystem>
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

// What a file name in the images directory is to the pipeline: one of its image files (a name
// of imageFileName, with ".enc" when encrypted), the temporary file of an image write that never
// finished (that name followed by ".tmp-<digits>"), or anything else, which is not the
// pipeline's.
enum class ImageFileKind { NotOurs, Image, UnfinishedWrite };
ImageFileKind classifyImageFileName(std::string_view fileName);

// The path under which the pipeline writes the file `fileName` of `dir`. An image entry stores
// this path's UTF-8 text, and its hash is the content hash of that text.
std::filesystem::path imageFilePath(const std::filesystem::path& dir, std::string_view fileName);

// Writes `png` to `name` in `dir`, replacing any file of that name, and returns the UTF-8 text of
// the path written. When `keyMgr` holds a key and envelope encryption succeeds the file is the
// encrypted payload file "<name>.enc" (0600); otherwise (no manager, locked, or encryption
// failed) it is the PNG bytes unchanged, 0644. A failed write is returned as is.
base::Result<std::string> writeImageFile(const std::filesystem::path& dir, std::string_view name,
                                         std::span<const std::uint8_t> png,
                                         const security::MasterKeyManager* keyMgr);

}  // namespace brindlemoor::processor
