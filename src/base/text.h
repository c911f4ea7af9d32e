#pragma once
// Small text helpers shared by every module.

#include <string>
#include <string_view>

namespace brindlemoor::base {

// The list preview of a text: the text itself when it has at most 100 code points, otherwise
// its first 100 code points followed by "...". Bad UTF-8 bytes count as one code point each and
// come out of a cut preview as U+FFFD.
std::string makePreview(std::string_view text);

// True for the white space that blankness tests trim: Unicode White_Space.
bool isUnicodeSpace(char32_t rune);

// Trims Unicode white space at both ends.
std::string_view trimSpace(std::string_view text);

// ASCII-only lower-casing.
std::string asciiLower(std::string_view text);

// Case-insensitive equality under Unicode simple case folding (so "K" also matches the Kelvin
// sign and "s" the long s), the rule for matching JSON object keys to record fields.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace brindlemoor::base
