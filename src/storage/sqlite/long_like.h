#pragma once
// The search's LIKE for patterns longer than SQLite's LIKE accepts (50,000 bytes unless the
// library was built otherwise). SQLite refuses those outright, to bound its recursive matcher;
// this one matches without recursion or allocation, so a pasted 100 kB search still answers.

#include <sqlite3.h>

#include <string_view>

namespace brindlemoor::storage::sqlite {

// The name of the SQL function that takes the place of "text LIKE pattern" as
// `long_like(pattern, text)` in the statements of a search.
inline constexpr const char* kLongLikeFunction = "long_like";

// Whether `text` matches `pattern` exactly as SQLite's LIKE without ESCAPE decides it: both read
// up to their first NUL byte, as characters the way SQLite decodes UTF-8 (malformed sequences
// included); "%" matches any run of characters, "_" exactly one; letters compare without case
// for ASCII only.
bool likeMatches(std::string_view pattern, std::string_view text);

// Registers long_like on a connection. NULL in either argument gives NULL, as LIKE does.
int registerLongLike(sqlite3* db);

}  // namespace brindlemoor::storage::sqlite
