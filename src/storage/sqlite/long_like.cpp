#include "storage/sqlite/long_like.h"

#include <cstdint>
#include <vector>

namespace brindlemoor::storage::sqlite {
namespace {

// The characters of a text as SQLite's LIKE reads them, one code point at a time.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

  bool atEnd(size_t at) const { return at >= text_.size(); }

  // The character at byte offset `at`; `next` becomes the offset after it. A lead byte of 0xC0
  // or more takes every continuation byte after it; a result that is no valid code point reads
  // as U+FFFD. Any other byte is a character of its own value.
  std::uint32_t read(size_t at, size_t& next) const {
    std::uint32_t c = static_cast<unsigned char>(text_[at++]);
    if (c >= 0xC0) {
      c = leadBits(c);
      while (at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) {
        c = (c << 6) + (0x3F & static_cast<unsigned char>(text_[at++]));
      }
      if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
    }
    next = at;
    return c;
  }

 private:
  // The payload bits of a lead byte of 0xC0 or more.
  static std::uint32_t leadBits(std::uint32_t lead) {
    if (lead < 0xE0) return lead - 0xC0;
    if (lead < 0xF0) return lead - 0xE0;
    if (lead < 0xF8) return lead - 0xF0;
    if (lead < 0xFC) return lead - 0xF8;
    if (lead < 0xFE) return lead - 0xFC;
    return 0;
  }

  std::string_view text_;
};

// Characters compare with ASCII letters folded to lower case, and nothing else folded.
std::uint32_t fold(std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// One character of a pattern piece: a folded character, or "_" (any one character).
struct Item {
  std::uint32_t folded;
  bool any;
};

// A run of pattern characters between two "%" (or an end): it matches a run of exactly as many
// text characters.
struct Piece {
  std::vector<Item> items;
  bool hasAny = false;
  // For a piece without "_": the longest proper prefix of items[0..i] that is also its suffix
  // (Knuth-Morris-Pratt), so that finding it in a text never steps back.
  std::vector<size_t> border;

  void prepare() {
    if (hasAny) return;
    border.assign(items.size(), 0);
    for (size_t i = 1, k = 0; i < items.size(); ++i) {
      while (k > 0 && items[i].folded != items[k].folded) k = border[k - 1];
      if (items[i].folded == items[k].folded) ++k;
      border[i] = k;
    }
  }
};

// Whether the piece matches the text characters starting at `at`; `end` becomes the offset after
// them.
bool matchesAt(const Piece& piece, const Reader& text, size_t at, size_t& end) {
  for (const Item& item : piece.items) {
    if (text.atEnd(at)) return false;
    size_t next = 0;
    std::uint32_t c = text.read(at, next);
    if (!item.any && fold(c) != item.folded) return false;
    at = next;
  }
  end = at;
  return true;
}

// The first place at or after `at` where the piece matches; `end` becomes the offset after it.
bool findFrom(const Piece& piece, const Reader& text, size_t at, size_t& end) {
  if (piece.items.empty()) {
    end = at;
    return true;
  }
  if (piece.hasAny) {
    // A piece with "_" is tried at every character: each try stops at its first mismatch.
    for (; !text.atEnd(at); text.read(at, at)) {
      if (matchesAt(piece, text, at, end)) return true;
    }
    return false;
  }
  size_t matched = 0;
  while (!text.atEnd(at)) {
    std::uint32_t c = fold(text.read(at, at));
    while (matched > 0 && c != piece.items[matched].folded) matched = piece.border[matched - 1];
    if (c == piece.items[matched].folded) ++matched;
    if (matched == piece.items.size()) {
      end = at;
      return true;
    }
  }
  return false;
}

size_t charactersFrom(const Reader& text, size_t at) {
  size_t count = 0;
  for (; !text.atEnd(at); text.read(at, at)) ++count;
  return count;
}

void longLikeFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* pattern = sqlite3_value_text(argv[0]);
  const auto* text = sqlite3_value_text(argv[1]);
  if (pattern == nullptr || text == nullptr) return;  // NULL, as LIKE gives
  std::string_view patternView(reinterpret_cast<const char*>(pattern),
                               static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  std::string_view textView(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_value_bytes(argv[1])));
  sqlite3_result_int(context, likeMatches(patternView, textView) ? 1 : 0);
}

}  // namespace

bool likeMatches(std::string_view patternText, std::string_view text) {
  // The pattern is pieces of fixed length between "%"s. Taking each floating piece at its first
  // place in the text leaves the most text for the pieces after it, so a match exists exactly
  // when this finds one; no recursion, and a piece without "_" is found in time linear in the
  // text (SQLite's own LIKE backtracks, which is why it refuses long patterns).
  const Reader pattern(patternText);
  const Reader subject(text);
  std::vector<Piece> pieces(1);
  for (size_t at = 0; !pattern.atEnd(at);) {
    std::uint32_t c = pattern.read(at, at);
    if (c == '%') {
      pieces.emplace_back();
    } else {
      pieces.back().items.push_back({fold(c), c == '_'});
      pieces.back().hasAny = pieces.back().hasAny || c == '_';
    }
  }
  size_t at = 0;
  if (pieces.size() == 1) {  // no "%": the whole text, character by character
    size_t end = 0;
    return matchesAt(pieces.front(), subject, 0, end) && subject.atEnd(end);
  }
  // Before the first "%": the start of the text.
  if (!matchesAt(pieces.front(), subject, 0, at)) return false;
  // Between "%"s: the first place after what came before.
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    pieces[i].prepare();
    if (!findFrom(pieces[i], subject, at, at)) return false;
  }
  // After the last "%": the end of the text.
  const Piece& last = pieces.back();
  size_t left = charactersFrom(subject, at);
  if (left < last.items.size()) return false;
  for (size_t skip = left - last.items.size(); skip > 0; --skip) subject.read(at, at);
  size_t end = 0;
  return matchesAt(last, subject, at, end);
}

int registerLongLike(sqlite3* db) {
  return sqlite3_create_function(db, kLongLikeFunction, 2,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                 longLikeFunction, nullptr, nullptr);
}

}  // namespace brindlemoor::storage::sqlite
