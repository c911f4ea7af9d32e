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

#include <filesystem>
#include <string_view>

#include "app/records.h"
#include "base/error.h"

namespace brindlemoor::app {

// Decodes a bundle's JSON text; the error carries the JSON reader's message. The format is not
// tested here.
base::Result<ExportBundle> parseBundle(std::string_view text);

// Reads and decodes a bundle file: "reading file: <cause>", "invalid bundle file: <reader
// message>", or "not a valid Brindlemoor bundle file" when the format is neither bundle format.
base::Result<ExportBundle> readBundle(const std::filesystem::path& path);

}  // namespace brindlemoor::app
