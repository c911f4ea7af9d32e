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

// The characters of a text that carry data, each with its offset in the text; line breaks are
// passed over when `skipLineBreaks` is set.
class Significant {
 public:
  Significant(std::string_view text, bool skipLineBreaks)
      : text_(text), skipLineBreaks_(skipLineBreaks) {
    skip();
  }
  bool done() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }
  size_t offset() const { return at_; }
  size_t end() const { return text_.size(); }
  void next() {
    ++at_;
    skip();
  }

 private:
  void skip() {
    while (skipLineBreaks_ && at_ < text_.size() && (text_[at_] == '\r' || text_[at_] == '\n')) {
      ++at_;
    }
  }
  std::string_view text_;
  bool skipLineBreaks_;
  size_t at_ = 0;
};

// Decodes into `out`; returns the offset of the first offending byte, or nothing on success.
// `out` is reserved once up front, so a buffer that wipes itself is never reallocated.
template <class Out>
std::optional<size_t> decodeInto(std::string_view text, bool skipLineBreaks, Out& out) {
  out.reserve(text.size() / 4 * 3);
  Significant in(text, skipLineBreaks);
  while (!in.done()) {
    const size_t groupStart = in.offset();
    size_t pads = 0;
    uint32_t v = 0;
    size_t j = 0;
    size_t lastDataAt = groupStart;
    for (; j < 4 && !in.done(); ++j) {
      char c = in.peek();
      if (c == '=') {
        // Padding: only in the last two places of the last group, and "=" needs "=" after it.
        if (j < 2) return in.offset();
        const size_t padAt = in.offset();
        in.next();
        if (j == 2) {
          if (in.done()) return in.end();
          if (in.peek() != '=') return padAt;
          in.next();
        }
        if (!in.done()) return in.offset();  // data after the padding
        pads = 4 - j;
        v <<= 6 * pads;
        j = 4;
        break;
      }
      int d = kReverse[static_cast<unsigned char>(c)];
      if (d < 0) return in.offset();
      v = v << 6 | uint32_t(d);
      lastDataAt = in.offset();
      in.next();
    }
    if (j < 4) return groupStart;  // the text ends inside a group
    // Non-canonical trailing bits are rejected, as strict decoders do.
    if ((pads == 1 && (v & 0xFF) != 0) || (pads == 2 && (v & 0xFFFF) != 0)) return lastDataAt;
    out.push_back(static_cast<typename Out::value_type>(v >> 16));
    if (pads < 2) out.push_back(static_cast<typename Out::value_type>((v >> 8) & 0xFF));
    if (pads < 1) out.push_back(static_cast<typename Out::value_type>(v & 0xFF));
  }
  return std::nullopt;
}

Error illegalAt(size_t offset) {
  return Error("illegal base64 data at input byte " + std::to_string(offset));
}

}  // namespace

std::optional<std::string> base64Decode(std::string_view text) {
  std::string out;
  if (decodeInto(text, false, out)) return std::nullopt;
  return out;
}

Result<std::string> base64DecodeChecked(std::string_view text) {
  std::string out;
  if (auto at = decodeInto(text, false, out)) return fail(illegalAt(*at));
  return out;
}

Result<SecretBytes> base64DecodeSecret(std::string_view text) {
  SecretBytes out;
  if (auto at = decodeInto(text, true, out)) return fail(illegalAt(*at));
  return out;
}

}  // namespace brindlemoor::base
