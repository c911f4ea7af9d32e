/*
 * Holds the detector's word lists as compile-time arrays and hands them out as read-only views.
 * The prefix and keyword lists are scanned in full by their users, so they are exposed as spans;
 * the common words are looked up by exact content, so they are copied into a hash set. The views
 * stay valid because the arrays and the set have static storage.
 */
#include "detector/tables.h"

#include <algorithm>
#include <array>

namespace brindlemoor::detector {
namespace {

// An entry shorter than 4 bytes could match only as one of two groups, since isMFA demands at
// least 4 bytes without separators.
constexpr std::array<std::string_view, 61> kCommonWords = {
    "SELECT",   "INSERT",  "UPDATE",    "DELETE",  "CREATE",   "ALTER",   "DROP",      "TRUNCATE",
    "MERGE",    "REPLACE", "EXPLAIN",   "PRAGMA",  "GRANT",    "REVOKE",  "WHERE",     "FROM",
    "INTO",     "TABLE",   "VALUES",    "ORDER",   "GROUP",    "HAVING",  "LIMIT",     "OFFSET",
    "JOIN",     "INNER",   "OUTER",     "UNION",   "DISTINCT", "COUNT",   "NULL",      "TRUE",
    "FALSE",    "FUNC",    "FUNCTION",  "CLASS",   "IMPORT",   "EXPORT",  "CONST",     "RETURN",
    "PACKAGE",  "MODULE",  "INTERFACE", "STRUCT",  "PUBLIC",   "PRIVATE", "PROTECTED", "STATIC",
    "ASYNC",    "AWAIT",   "YIELD",     "SWITCH",  "CASE",     "BREAK",   "CONTINUE",  "DEFAULT",
    "ABSTRACT", "FINAL",   "VOID",      "BOOLEAN", "EXTENDS",
};

// Compared with upper-cased text, so a lower-case letter here would never match. The closing blank
// keeps "SELECTED items" from passing as SELECT.
constexpr std::array<std::string_view, 15> kSqlPrefixes = {
    "SELECT ", "INSERT ",  "UPDATE ", "DELETE ",  "CREATE ", "ALTER ", "DROP ",   "TRUNCATE ",
    "MERGE ",  "REPLACE ", "WITH ",   "EXPLAIN ", "PRAGMA ", "GRANT ", "REVOKE ",
};

constexpr std::array<std::string_view, 39> kCommandPrefixes = {
    "$ ",       "> ",    "sudo ",  "chmod ", "chown ", "apt ",        "apt-get ", "npm ",
    "npx ",     "yarn ", "pnpm ",  "pip ",   "pip3 ",  "git ",        "docker ",  "docker-compose ",
    "kubectl ", "curl ", "wget ",  "ssh ",   "scp ",   "rsync ",      "mkdir ",   "rm ",
    "cp ",      "mv ",   "ls ",    "cd ",    "cat ",   "echo ",       "export ",  "source ",
    "brew ",    "go ",   "cargo ", "make ",  "cmake ", "powershell ", "cmd /",
};

// No entry contains another. Adding "const" beside "const " would break that: one occurrence would
// count as two keywords, which is enough for isCode to answer true.
constexpr std::array<std::string_view, 30> kCodeKeywords = {
    "func ",   "def ",     "class ",     "import ",  "from ",   "const ",
    "let ",    "var ",     "return ",    "package ", "module ", "interface ",
    "public ", "private ", "protected ", "static ",  "if (",    "if(",
    "for (",   "for(",     "while (",    "=>",       "->",      "fn ",
    "impl ",   "struct ",  "#include",   "#define",  "#pragma", "using namespace",
};

// A missing initialiser would leave an empty entry, which as a prefix would match every text.
template <std::size_t N>
constexpr bool noEmptyEntry(const std::array<std::string_view, N>& table) {
  return std::ranges::none_of(table, &std::string_view::empty);
}
// Declaring 62 words for the 61 listed would leave one empty view and stop the build here;
// declaring too few is already a compile error.
static_assert(noEmptyEntry(kCommonWords) && noEmptyEntry(kSqlPrefixes) &&
              noEmptyEntry(kCommandPrefixes) && noEmptyEntry(kCodeKeywords));

}  // namespace

// The set is filled on the first call, and the language makes concurrent first calls wait for it.
const std::unordered_set<std::string_view>& commonWords() {
  static const std::unordered_set<std::string_view> words(kCommonWords.begin(), kCommonWords.end());
  return words;
}

std::span<const std::string_view> sqlPrefixes() { return kSqlPrefixes; }
std::span<const std::string_view> commandPrefixes() { return kCommandPrefixes; }
std::span<const std::string_view> codeKeywords() { return kCodeKeywords; }

}  // namespace brindlemoor::detector
