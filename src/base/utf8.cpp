/*
 * Converts between UTF-8, code points and UTF-16. The functions that read UTF-8 loop over
 * decodeRune and drop the bytes it consumed; since that is at least one for non-empty text, each
 * loop ends. Both directions that write UTF-8 go through appendUtf8, so a surrogate or a value
 * past 0x10FFFF never reaches the output as such. No state is kept between calls.
 */
#include "base/utf8.h"

namespace brindlemoor::base {
namespace {

constexpr bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

DecodedRune decodeRune(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const unsigned char c0 = s[0];
  if (c0 < 0x80) return {c0, 1};

  // need counts the continuation bytes, rune starts with the payload bits of the lead byte, and
  // min is the smallest value that needs this length. Leads C0 and C1 are left out because they
  // could only spell values below 0x80.
  size_t need;
  char32_t rune;
  char32_t min;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 1, rune = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 2, rune = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 3, rune = c0 & 0x07, min = 0x10000;
  } else {
    return {kReplacementChar, 1};
  }
  if (n < need + 1) return {kReplacementChar, 1};
  for (size_t i = 1; i <= need; ++i) {
    if (!isContinuation(s[i])) return {kReplacementChar, 1};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    rune = (rune << 6) | (s[i] & 0x3F);
  }
  // Catches what the lead byte alone cannot: E0 80 80 gives 0, below min 0x800, and F4 90 80 80
  // gives 0x110000.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
    return {kReplacementChar, 1};
  }
  return {rune, need + 1};
}

void appendUtf8(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

size_t countRunes(std::string_view text) {
  size_t count = 0;
  while (!text.empty()) {
    text.remove_prefix(decodeRune(text).size);
    ++count;
  }
  return count;
}

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    DecodedRune d = decodeRune(text);
    // The size tells the cases apart: a real U+FFFD in the text (EF BF BD) has size 3 and is
    // valid.
    if (d.rune == kReplacementChar && d.size == 1) return false;
    text.remove_prefix(d.size);
  }
  return true;
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    DecodedRune r = decodeRune(text);
    if (r.rune == kReplacementChar && r.size == 1) {
      appendUtf8(out, kReplacementChar);
    } else {
      out.append(text.substr(0, r.size));
    }
    text.remove_prefix(r.size);
  }
  return out;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    DecodedRune d = decodeRune(text);
    text.remove_prefix(d.size);
    if (d.rune >= 0x10000) {
      // Example: U+1F600 leaves v = 0xF600, which splits into D83D and DE00.
      char32_t v = d.rune - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(d.rune));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Joins a pair and skips its second half; a lone surrogate uses up just its own unit, so the
      // next one is still read.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacementChar;
    }
    appendUtf8(out, c);
  }
  return out;
}

#ifdef _WIN32
std::wstring toWide(std::string_view text) {
  std::u16string utf16 = toUtf16(text);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string fromWide(std::wstring_view text) {
  return fromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
#endif

}  // namespace brindlemoor::base
