#pragma once
// The bundle file's exact encoding: two blanks of indentation per level, keys in record order,
// "<", ">", "&", U+2028 and U+2029 escaped as \u003c, \u003e, \u0026, \u2028 and \u2029, bytes
// that are not UTF-8 written as \ufffd, "[]" for no entries and no line break at the end.

#include <filesystem>
#include <functional>
#include <string>

#include "app/records.h"
#include "base/error.h"

namespace brindlemoor::app {

std::string encodeBundle(const ExportBundle& bundle);

// Writes the encoded bundle as the whole file (created, or truncated and overwritten) with
// permission 0600. The file is written in place, so a symbolic link the user chose keeps pointing
// at the bundle and no temporary copy of a secrets bundle's plaintext can be left behind by a
// crash. The encoded text is wiped from memory afterwards.
base::Status writeBundle(const std::filesystem::path& path, const ExportBundle& bundle);

// Hands a bundle's entries to `each` in order, one at a time, and returns the first error of
// `each` or of its own. Every call must give the same entries.
using BundleEntrySource =
    std::function<base::Status(const std::function<base::Status(const BundleEntry&)>& each)>;

// Writes a bundle of the header's fields and the entries of `source` exactly as writeBundle would
// write the whole record, with "entry_count" the number of entries the source gives, but holds
// no more than one entry and a small buffer at a time: the source is gone through twice, once to
// count the entries and measure the file (so that its room is claimed before the old content is
// touched, as writeBundle does) and once to write it. The header's own entries and count are not
// used. A failure of the source, or a second pass that differs from the first, fails the write
// and leaves nothing of the new content (see base::InPlaceFile). The buffer is wiped afterwards.
base::Status writeBundle(const std::filesystem::path& path, const ExportBundle& header,
                         const BundleEntrySource& source);

}  // namespace brindlemoor::app
