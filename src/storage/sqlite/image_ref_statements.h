#pragma once
// The statements of image_refs.cpp: which image files the entries still refer to.

namespace brindlemoor::storage::sqlite {

// The positions, in the JSON array of path hashes ?1, of the hashes that no entry carries: each
// looked up in the hash index.
inline constexpr const char* kUnknownPathHashes = R"sql(
SELECT j.key
FROM json_each(?) AS j
WHERE NOT EXISTS (SELECT 1 FROM clipboard_entries AS e WHERE e.hash = j.value)
)sql";

// Every entry's content, read in one pass for the names of files it ends in.
inline constexpr const char* kAllContents =
    "SELECT content_full FROM clipboard_entries WHERE content_full <> ''";

inline constexpr const char* kAnySecret =
    "SELECT EXISTS (SELECT 1 FROM clipboard_entries WHERE type = 'secret')";

}  // namespace brindlemoor::storage::sqlite
