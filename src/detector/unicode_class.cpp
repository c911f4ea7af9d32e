/*
 * Classifies code points by their utf8proc general category and maps the case of UTF-8 text one
 * code point at a time. A bad byte is decoded to U+FFFD, a symbol, so it counts as neither letter
 * nor digit.
 */
#include "detector/unicode_class.h"

#include <utf8proc.h>

#include <algorithm>

#include "base/utf8.h"

namespace brindlemoor::detector {
namespace {

utf8proc_category_t category(char32_t rune) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(rune));
}

}  // namespace

bool isUpperLetter(char32_t rune) { return category(rune) == UTF8PROC_CATEGORY_LU; }
bool isLowerLetter(char32_t rune) { return category(rune) == UTF8PROC_CATEGORY_LL; }
bool isDecimalDigit(char32_t rune) { return category(rune) == UTF8PROC_CATEGORY_ND; }

// Wider than upper plus lower: title-case, modifier and caseless letters count too, so a CJK
// ideograph is a letter here.
bool isLetter(char32_t rune) {
  switch (category(rune)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

std::string mapCase(std::string_view text, CaseMapping mapping, std::size_t maxRunes) {
  std::string out;
  // Only an estimate, capped by the text because maxRunes defaults to the largest size. The output
  // can outgrow it: one bad byte becomes the three bytes of U+FFFD.
  out.reserve(std::min(text.size(), maxRunes));
  for (std::size_t n = 0; n < maxRunes && !text.empty(); ++n) {
    const base::DecodedRune d = base::decodeRune(text);
    text.remove_prefix(d.size);
    if (d.rune < 0x80) {  // the common case, without a table lookup
      char c = static_cast<char>(d.rune);
      // ASCII letters of the two cases lie 32 apart: 'a' is 97, 'A' is 65.
      if (mapping == CaseMapping::Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (mapping == CaseMapping::Lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      out.push_back(c);
      continue;
    }
    const auto rune = static_cast<utf8proc_int32_t>(d.rune);
    const utf8proc_int32_t mapped =
        mapping == CaseMapping::Upper ? utf8proc_toupper(rune) : utf8proc_tolower(rune);
    base::appendUtf8(out, static_cast<char32_t>(mapped));
  }
  return out;
}

}  // namespace brindlemoor::detector
