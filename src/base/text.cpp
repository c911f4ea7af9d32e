/*
 * Cuts, trims and compares UTF-8 text one code point at a time, decoding from the front and
 * stepping on by the decoded size. The functions share no state and can be called in any order;
 * trimming returns a view into the caller's text, which must outlive it.
 */
#include "base/text.h"

#include "base/utf8.h"

#include <utf8proc.h>

namespace brindlemoor::base {

std::string makePreview(std::string_view text) {
  constexpr size_t kPreviewRunes = 100;
  std::string cut;
  std::string_view rest = text;
  for (size_t i = 0; i < kPreviewRunes; ++i) {
    if (rest.empty()) return std::string(text);
    DecodedRune d = decodeRune(rest);
    appendUtf8(cut, d.rune);
    rest.remove_prefix(d.size);
  }
  // Exactly 100 code points end here uncut; a 101st leaves `rest` non-empty.
  if (rest.empty()) return std::string(text);
  cut += "...";
  return cut;
}

bool isUnicodeSpace(char32_t r) {
  switch (r) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view text) {
  while (!text.empty()) {
    DecodedRune d = decodeRune(text);
    if (!isUnicodeSpace(d.rune)) break;
    text.remove_prefix(d.size);
  }
  // Walk back to the start of the last code point: at most four bytes.
  while (!text.empty()) {
    size_t start = text.size() - 1;
    // U+3000 is E3 80 80: from the last 80, `start` moves back two bytes to E3.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    DecodedRune d = decodeRune(text.substr(start));
    if (start + d.size != text.size()) {  // a bad trailing byte: not white space
      break;
    }
    if (!isUnicodeSpace(d.rune)) break;
    text.remove_suffix(d.size);
  }
  return text;
}

// Bytes of multi-byte sequences are 0x80 or above, outside A to Z, so they stay intact.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    DecodedRune ra = decodeRune(a);
    DecodedRune rb = decodeRune(b);
    a.remove_prefix(ra.size);
    b.remove_prefix(rb.size);
    if (ra.rune == rb.rune) continue;
    auto lower = [](char32_t r) { return utf8proc_tolower(static_cast<utf8proc_int32_t>(r)); };
    auto upper = [](char32_t r) { return utf8proc_toupper(static_cast<utf8proc_int32_t>(r)); };
    // Either mapping may match: the Kelvin sign meets "K" through lower case, the long s meets "s"
    // only through upper.
    if (lower(ra.rune) != lower(rb.rune) && upper(ra.rune) != upper(rb.rune)) return false;
  }
  // Leftover text means one string is longer, hence unequal.
  return a.empty() && b.empty();
}

}  // namespace brindlemoor::base
