#include "base/base64.h"

#include <array>

namespace brindlemoor::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> makeReverse() {
  std::array<int, 256> table{};
  for (int& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kReverse = makeReverse();

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                 uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

namespace {

// Decodes into `out`; returns the offset of the first offending byte, or nothing on success.
std::optional<size_t> decodeInto(std::string_view text, std::string& out) {
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    size_t pads = 0;
    uint32_t v = 0;
    size_t j = 0;
    for (; j < 4 && i + j < text.size(); ++j) {
      char c = text[i + j];
      if (c == '=') {
        // Padding: only in the last two places of the last group, and "=" needs "=" after it.
        if (j < 2) return i + j;
        if (j == 2 && i + 3 >= text.size()) return text.size();
        if (j == 2 && text[i + 3] != '=') return i + 2;
        if (i + 4 < text.size()) return i + 4;  // data after the padding
        pads = 4 - j;
        v <<= 6 * pads;
        j = 4;
        break;
      }
      int d = kReverse[static_cast<unsigned char>(c)];
      if (d < 0) return i + j;
      v = v << 6 | uint32_t(d);
    }
    if (j < 4) return i;  // the text ends inside a group
    // Non-canonical trailing bits are rejected, as strict decoders do.
    if ((pads == 1 && (v & 0xFF) != 0) || (pads == 2 && (v & 0xFFFF) != 0)) return i + 3 - pads;
    out += char(v >> 16);
    if (pads < 2) out += char((v >> 8) & 0xFF);
    if (pads < 1) out += char(v & 0xFF);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> base64Decode(std::string_view text) {
  std::string out;
  if (decodeInto(text, out)) return std::nullopt;
  return out;
}

Result<std::string> base64DecodeChecked(std::string_view text) {
  std::string out;
  if (auto at = decodeInto(text, out)) {
    return fail("illegal base64 data at input byte " + std::to_string(*at));
  }
  return out;
}

}  // namespace brindlemoor::base
