#pragma once
// File system paths to and from the UTF-8 text the program keeps them in (the vault, the page,
// messages and log lines). On Windows the narrow conversions of std::filesystem::path go through
// the C runtime's code page rather than UTF-8 and mangle every non-ASCII name, such as a user
// folder "C:\Users\Jörg"; so text becomes a path, and a path text, only through these two.

#include <filesystem>
#include <string>
#include <string_view>

namespace brindlemoor::base {

// The path named by the UTF-8 `text`. On Windows a byte that is not UTF-8 becomes U+FFFD (such a
// name cannot exist there); elsewhere the bytes are the path's unchanged.
std::filesystem::path pathFromUtf8(std::string_view text);

// The UTF-8 text of `path`. On Windows an unpaired surrogate in a name becomes U+FFFD; elsewhere
// the path's bytes come back unchanged.
std::string pathToUtf8(const std::filesystem::path& path);

}  // namespace brindlemoor::base
