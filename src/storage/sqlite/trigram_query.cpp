// Literal runs of a LIKE pattern and their trigrams, in the characters SQLite itself reads.

#include "storage/sqlite/trigram_query.h"

#include <vector>

namespace brindlemoor::storage::sqlite {
namespace {

// Byte offsets at which the characters of `run` begin, plus its end. Characters are cut as
// SQLite cuts them, for LIKE and for the trigram tokenizer alike: a byte of 0xC0 or more takes
// every continuation byte (0x80..0xBF) after it, any other byte stands alone. Invalid UTF-8 thus
// splits the same way on both sides.
std::vector<size_t> characterStarts(std::string_view run) {
  std::vector<size_t> starts;
  size_t i = 0;
  while (i < run.size()) {
    starts.push_back(i);
    auto lead = static_cast<unsigned char>(run[i++]);
    if (lead < 0xC0) continue;
    while (i < run.size() && (static_cast<unsigned char>(run[i]) & 0xC0) == 0x80) ++i;
  }
  starts.push_back(run.size());
  return starts;
}

// Every trigram of every literal run, in order of appearance.
std::vector<std::string_view> literalTrigrams(std::string_view text) {
  std::vector<std::string_view> trigrams;
  size_t runStart = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '%' && text[i] != '_') continue;
    std::string_view run = text.substr(runStart, i - runStart);
    std::vector<size_t> starts = characterStarts(run);
    for (size_t c = 0; c + 3 < starts.size(); ++c) {
      trigrams.push_back(run.substr(starts[c], starts[c + 3] - starts[c]));
    }
    runStart = i + 1;
  }
  return trigrams;
}

// An FTS5 string: double quotes around, inner double quotes doubled.
void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::optional<std::string> trigramQueryFor(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> trigrams = literalTrigrams(text);
  if (trigrams.empty()) return std::nullopt;
  // Any subset of the trigrams still selects a superset of the matches; spread the chosen ones
  // evenly so that they cover the whole text.
  size_t take = std::min(trigrams.size(), kMaxQueryTrigrams);
  std::string query;
  for (size_t k = 0; k < take; ++k) {
    if (k > 0) query += " AND ";
    appendQuoted(query, trigrams[k * trigrams.size() / take]);
  }
  return query;
}

}  // namespace brindlemoor::storage::sqlite
