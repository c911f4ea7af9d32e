/*
 * Judges by text heuristics whether a trimmed text looks like a one-time code, JSON, SQL, a URL, a
 * command or source code. The yes-or-no tests keep no state and don't consult one another, so one
 * text may pass several of them and the order in which InferType asks settles the result. The SQL,
 * URL and command tests case-map a short start of the text and compare it with fixed prefixes,
 * while the code test searches the whole text.
 */
#include "detector/predicates.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>
#include <string>

#include "base/text.h"
#include "base/utf8.h"
#include "detector/json_validator.h"
#include "detector/tables.h"
#include "detector/unicode_class.h"

namespace brindlemoor::detector {
namespace {

bool startsWithAny(std::string_view text, std::span<const std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return text.starts_with(p); });
}

// Gives 9 for the SQL table, from "TRUNCATE ", and 15 for the commands, from "docker-compose ". An
// empty table gives 0, and then nothing matches.
std::size_t longestEntry(std::span<const std::string_view> table) {
  std::size_t longest = 0;
  for (std::string_view entry : table) longest = std::max(longest, entry.size());
  return longest;
}

// Whether the case-mapped start of `text` begins with one of `prefixes`. Only as many code points
// are mapped as the longest prefix has bytes, so a huge text costs no more than a short one.
bool mappedStartsWithAny(std::string_view text, CaseMapping mapping,
                         std::span<const std::string_view> prefixes) {
  return startsWithAny(mapCase(text, mapping, longestEntry(prefixes)), prefixes);
}

// Everything before the first line feed, trimmed of white space at both ends.
std::string_view trimmedFirstLine(std::string_view t) {
  return base::trimSpace(t.substr(0, t.find('\n')));
}

bool isMfaSeparator(char c) { return c == ' ' || c == '-'; }

constexpr std::size_t kMaxMfaFields = 2;

}  // namespace

bool isMFA(std::string_view t) {
  // Case-sensitive, and tested before the line-feed check, so a URI followed by further lines
  // still passes.
  if (t.starts_with("otpauth://")) return true;
  if (t.find('\n') != std::string_view::npos) return false;

  // Fields between blanks and hyphens, empty ones dropped; more than two rule out a code.
  std::array<std::string_view, kMaxMfaFields> fields;
  std::size_t fieldCount = 0;
  std::size_t separatorBytes = 0;
  for (std::size_t i = 0; i < t.size();) {
    if (isMfaSeparator(t[i])) {
      ++separatorBytes;
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < t.size() && !isMfaSeparator(t[i])) ++i;
    // Checked before storing, so a third field ends the test instead of being written past the
    // array: "12 34 56" fails here, "123 456" goes on.
    if (fieldCount == kMaxMfaFields) return false;
    fields[fieldCount++] = t.substr(start, i - start);
  }

  for (std::string_view rest = t; !rest.empty();) {
    const base::DecodedRune d = base::decodeRune(rest);
    if (isLowerLetter(d.rune)) return false;
    rest.remove_prefix(d.size);
  }

  // c: the text without its separators. Only 4 to 12 bytes can make a code.
  const std::size_t length = t.size() - separatorBytes;
  if (length < 4 || length > 12) return false;
  std::string c;
  std::copy_if(t.begin(), t.end(), std::back_inserter(c),
               [](char ch) { return !isMfaSeparator(ch); });

  bool hasUpper = false;
  for (std::string_view rest = c; !rest.empty();) {
    const base::DecodedRune d = base::decodeRune(rest);
    rest.remove_prefix(d.size);
    if (isUpperLetter(d.rune)) {
      hasUpper = true;
    } else if (!isDecimalDigit(d.rune)) {
      return false;
    }
  }
  if (!hasUpper) return length == 4 || length == 6;  // digit-only codes have 4 or 6 digits

  // The joined text and each field are both looked up. "SELECT 2024" joins to SELECT2024, which is
  // no entry, but its field SELECT is; "UN ION" is caught only when joined.
  const auto& words = commonWords();
  if (words.contains(c)) return false;
  return std::none_of(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(fieldCount),
                      [&](std::string_view f) { return words.contains(f); });
}

bool isJSON(std::string_view t) {
  if (t.empty()) return false;
  // Only containers count here although isValidJson accepts scalars too, so a bare true or 12345
  // is not JSON to the detector. Comparing the end bytes first spares other texts the full scan.
  const bool object = t.front() == '{' && t.back() == '}';
  const bool array = t.front() == '[' && t.back() == ']';
  return (object || array) && isValidJson(t);
}

bool isSQL(std::string_view t) {
  // The two tests differ when a line feed follows the keyword's blank: "SELECT " matches in the
  // whole text, but the trimmed first line is "SELECT", without the blank the table asks for.
  return mappedStartsWithAny(t, CaseMapping::Upper, sqlPrefixes()) ||
         mappedStartsWithAny(trimmedFirstLine(t), CaseMapping::Upper, sqlPrefixes());
}

bool isURL(std::string_view t) {
  static constexpr std::array<std::string_view, 4> kSchemes = {"http://", "https://", "ftp://",
                                                               "ssh://"};
  if (t.find('\n') != std::string_view::npos) return false;
  return mappedStartsWithAny(t, CaseMapping::Lower, kSchemes);
}

bool isCmd(std::string_view t) {
  return mappedStartsWithAny(trimmedFirstLine(t), CaseMapping::Lower, commandPrefixes()) ||
         t.starts_with("#!");
}

bool isCode(std::string_view t) {
  // Each keyword counts once; only "at least one" and "at least two" matter below.
  const std::string lower = mapCase(t, CaseMapping::Lower);
  std::size_t keywords = 0;
  for (std::string_view keyword : codeKeywords()) {
    // A plain substring search at any position: "import x from y" holds both "import " and "from
    // ", so it is code at once.
    if (lower.find(keyword) == std::string::npos) continue;
    if (++keywords >= 2) return true;
  }

  const std::size_t lines = static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n')) + 1;
  if (lines > 2 && keywords >= 1) {
    std::size_t indented = 0;
    // Letting start equal t.size() visits the empty line after a final line feed, in step with how
    // lines is counted.
    for (std::size_t start = 0; start <= t.size();) {
      std::size_t end = t.find('\n', start);
      if (end == std::string_view::npos) end = t.size();
      const std::string_view line = t.substr(start, end - start);
      if (line.starts_with('\t') || line.starts_with("  ")) ++indented;
      start = end + 1;
    }
    // Strictly more than 0.3: of 10 lines, 3 indented ones are not enough, 4 are.
    if (static_cast<double>(indented) / static_cast<double>(lines) > 0.3) return true;
  }

  // Opening and closing braces are added up without pairing, so a single {} already gives 2.
  const auto braces = std::count(t.begin(), t.end(), '{') + std::count(t.begin(), t.end(), '}');
  const auto semicolons = std::count(t.begin(), t.end(), ';');
  if (braces >= 2 && semicolons >= 2) return true;

  return lines >= 2 && countFuncCalls(t) >= 3;
}

std::size_t countFuncCalls(std::string_view t) {
  std::size_t calls = 0;
  bool first = true;
  char32_t previous = 0;
  while (!t.empty()) {
    const base::DecodedRune d = base::decodeRune(t);
    t.remove_prefix(d.size);
    // Only the code point right before the parenthesis matters: f(g(x)) gives 2, "f (x)" gives 0,
    // and if(x) counts like a call.
    if (!first && d.rune == U'(' &&
        (isLetter(previous) || isDecimalDigit(previous) || previous == U'_')) {
      ++calls;
    }
    previous = d.rune;
    first = false;
  }
  return calls;
}

}  // namespace brindlemoor::detector
