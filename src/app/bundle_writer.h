#pragma once
// The bundle file's exact encoding: two blanks of indentation per level, keys in record order,
// "<", ">", "&", U+2028 and U+2029 escaped as \u003c, \u003e, \u0026, \u2028 and \u2029, bytes
// that are not UTF-8 written as \ufffd, "[]" for no entries and no line break at the end.

#include <filesystem>
#include <string>

#include "app/records.h"
#include "base/error.h"

namespace brindlemoor::app {

std::string encodeBundle(const ExportBundle& bundle);

// Writes the encoded bundle as the whole file (created or replaced) with permission 0600. The
// encoded text is wiped from memory afterwards, since a secrets bundle holds plaintext.
base::Status writeBundle(const std::filesystem::path& path, const ExportBundle& bundle);

}  // namespace brindlemoor::app
