#pragma once
// The detector's fixed tables. They are built on first use and never change, so concurrent
// readers need no lock.

#include <span>
#include <string_view>
#include <unordered_set>

namespace brindlemoor::detector {

// Upper-case words that are never taken for one-time codes (exact, case-sensitive match).
const std::unordered_set<std::string_view>& commonWords();
// Upper-case SQL statement keywords, each followed by one blank.
std::span<const std::string_view> sqlPrefixes();
// Lower-case starts of shell command lines.
std::span<const std::string_view> commandPrefixes();
// Lower-case fragments that mark source code.
std::span<const std::string_view> codeKeywords();

}  // namespace brindlemoor::detector
