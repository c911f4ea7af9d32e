#pragma once
// UTF-8 decoding with one rule for bad input everywhere: a byte that does not start a valid,
// shortest-form sequence of a scalar value decodes as U+FFFD and consumes exactly one byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlemoor::base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  size_t size;  // bytes consumed, at least 1 for non-empty input
};

// Decodes the code point at the start of `text` (which must not be empty).
DecodedRune decodeRune(std::string_view text);

void appendUtf8(std::string& out, char32_t rune);

// Number of code points, counting each bad byte as one.
size_t countRunes(std::string_view text);

bool isValidUtf8(std::string_view text);

// `text` with every byte that is not UTF-8 replaced by U+FFFD; valid text comes back unchanged.
std::string toValidUtf8(std::string_view text);

// UTF-16 conversions for platform text (bad UTF-8 bytes and lone surrogates become U+FFFD).
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

#ifdef _WIN32
// The same for the text of the Windows API and C runtime, whose wchar_t is UTF-16.
std::wstring toWide(std::string_view text);
std::string fromWide(std::wstring_view text);
#endif

}  // namespace brindlemoor::base
