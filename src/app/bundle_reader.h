#pragma once
// Reading bundle files back. The text must be exactly one JSON object. Keys match the record's
// fields exactly or, failing that, without regard to letter case; unknown keys are ignored, a
// missing key leaves its field empty, zero or false, and null leaves it unchanged. A known key
// whose value has the wrong JSON type (a fraction or an out-of-range number for an integer
// included) fails the whole read. Bytes that are not UTF-8, and escaped surrogates without their
// partner, read as U+FFFD; only white space may stand around the object (no byte order mark).
//
// The reader streams the JSON (no document tree), so a large bundle costs about its own size
// once more in memory.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/records.h"
#include "base/error.h"

namespace brindlemoor::app {

// Decodes a bundle's JSON text; the error carries the JSON reader's message. The format is not
// tested here.
base::Result<ExportBundle> parseBundle(std::string_view text);

// The largest bundle file read. A million clips of a kilobyte each export to about 1.5 GB
// (each entry carries some 500 bytes of keys, id, hash and preview besides its content); a
// larger file is refused before it is read, since reading takes about twice its size in memory.
inline constexpr std::uint64_t kMaxBundleBytes = std::uint64_t{2} << 30;

// Reads and decodes a bundle file: "reading file: <cause>" (also for anything but a regular file
// and for a file over kMaxBundleBytes), "invalid bundle file: <reader
// message>", or "not a valid Brindlemoor bundle file" when the format is neither bundle format.
base::Result<ExportBundle> readBundle(const std::filesystem::path& path);

}  // namespace brindlemoor::app
