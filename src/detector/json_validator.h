#pragma once
// A strict JSON syntax check.

#include <string_view>

namespace brindlemoor::detector {

// True when `text` is exactly one JSON text as RFC 8259 defines it: one value of any kind
// (top-level scalars included) with optional JSON white space around it, in valid UTF-8. No
// comments, trailing commas, NaN/Infinity, leading zeros or trailing bytes. Every number the
// grammar allows is accepted, however large, and so is every \uXXXX escape, lone surrogates
// included. Runs in linear time with an explicit stack, so deep nesting cannot exhaust the
// call stack.
bool isValidJson(std::string_view text);

}  // namespace brindlemoor::detector
