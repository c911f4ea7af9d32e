#pragma once
// Content-type inference for captured texts: a pure function, safe to call from any thread.

#include <string>
#include <string_view>

namespace brindlemoor::detector {

// One of "mfa", "json", "sql", "url", "cmd", "code" or "text" for `text`. The decision is made on
// the text trimmed of white space at both ends; an empty or all-white-space text is "text".
// Never fails; invalid UTF-8 bytes are read as U+FFFD, one byte each.
std::string InferType(std::string_view text);

}  // namespace brindlemoor::detector
