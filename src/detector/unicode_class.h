#pragma once
// Unicode general categories and simple (one-to-one) case mapping for the detector.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace brindlemoor::detector {

bool isUpperLetter(char32_t rune);   // Lu
bool isLowerLetter(char32_t rune);   // Ll
bool isLetter(char32_t rune);        // any L category
bool isDecimalDigit(char32_t rune);  // Nd

enum class CaseMapping { Upper, Lower };

// `text` with each of its first `maxRunes` code points case-mapped and the rest dropped. Bad
// UTF-8 bytes come out as U+FFFD. A prefix test against an ASCII table of at most n bytes needs
// only the first n code points, since every mapped code point takes at least one byte.
std::string mapCase(std::string_view text, CaseMapping mapping,
                    std::size_t maxRunes = std::numeric_limits<std::size_t>::max());

}  // namespace brindlemoor::detector
