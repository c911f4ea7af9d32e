#include "base/jsonread.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include "base/text.h"

namespace brindlemoor::base {
namespace {

using json = nlohmann::ordered_json;

// A number too large for a double has no value a parsed document can hold, yet it is well-formed
// JSON and an out-of-range value like any other. decodeJsonObject hands such a member on as a
// binary value holding the number's text (no JSON text parses into a binary value), so that only
// the field it names is refused and the others are still taken.
json outOfRangeNumber(std::string_view literal) {
  return json::binary(std::vector<std::uint8_t>(literal.begin(), literal.end()));
}

// The text of a number as mismatch messages print it: its value for a parsed number, its own
// text for an out-of-range one; nothing for other kinds.
std::optional<std::string> numberText(const json& value) {
  if (value.is_number()) return value.dump();
  if (value.is_binary()) return std::string(value.get_binary().begin(), value.get_binary().end());
  return std::nullopt;
}

template <class Int>
Status assignInteger(const json& value, std::string_view path, std::string_view typeName,
                     Int* target) {
  if (value.is_number_integer()) {
    // Signed and unsigned literals both land here; compare in the wider signed or unsigned type.
    bool fits = value.is_number_unsigned()
                    ? value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<Int>::max())
                    : value.get<std::int64_t>() >= std::numeric_limits<Int>::min() &&
                          value.get<std::int64_t>() <= std::numeric_limits<Int>::max();
    if (fits) {
      *target = static_cast<Int>(value.get<std::int64_t>());
      return {};
    }
  }
  if (auto text = numberText(value)) {
    return fail(Error("json: cannot unmarshal number " + *text + " into field " +
                      std::string(path) + " of type " + std::string(typeName)));
  }
  return fail(jsonTypeMismatch(value, path, typeName));
}

// Drops the library's "[json.exception.parse_error.101] " prefix from an exception's text.
std::string withoutLibraryPrefix(std::string what) {
  if (size_t close = what.find("] "); what.starts_with("[json.") && close != std::string::npos) {
    what.erase(0, close + 2);
  }
  return what;
}

// Arrays and objects nested deeper than this are refused before parsing. The parser copes with any
// depth, but copying a parsed value (which an ordered object does whenever it grows) recurses
// once per level, so a deep enough document would overflow the stack.
constexpr int kMaxJsonDepth = 512;

// Walks a JSON text's structure outside its strings: `onDepth(depth)` after each bracket with the
// new nesting depth, and `onNumber(start, end, depth)` for each run of number characters that
// starts a token. Either returning false ends the walk. Cheap enough to run before every parse.
template <class OnDepth, class OnNumber>
void walkStructure(std::string_view text, OnDepth onDepth, OnNumber onNumber) {
  auto isNumberChar = [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  int depth = 0;
  bool inString = false, escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (!onDepth(++depth)) return;
    } else if ((c == ']' || c == '}') && depth > 0) {
      if (!onDepth(--depth)) return;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t end = i;
      while (end < text.size() && isNumberChar(text[end])) ++end;
      if (!onNumber(i, end, depth)) return;
      i = end - 1;
    }
  }
}

bool nestsDeeperThan(std::string_view text, int limit) {
  bool deeper = false;
  walkStructure(
      text, [&](int depth) { return !(deeper = depth > limit); },
      [](size_t, size_t, int) { return true; });
  return deeper;
}

// The power of ten of a number literal's first significant digit ("5" is 0, "1e2" is 2, "0.05" is
// -2), 0 when every digit is zero. The exponent is saturated far beyond any double's range.
std::int64_t decimalOrder(std::string_view literal) {
  size_t i = literal.starts_with('-') ? 1 : 0;
  std::int64_t integerDigits = 0, digitsBeforeFirstSignificant = 0;
  bool significant = false;
  for (bool fraction = false; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    if (literal[i] == '.') {
      fraction = true;
      continue;
    }
    if (!fraction) ++integerDigits;
    if (literal[i] != '0') significant = true;
    if (!significant) ++digitsBeforeFirstSignificant;
  }
  if (!significant) return 0;
  std::int64_t exponent = 0;
  if (i < literal.size()) {
    bool negative = ++i < literal.size() && literal[i] == '-';
    if (i < literal.size() && (literal[i] == '-' || literal[i] == '+')) ++i;
    for (; i < literal.size(); ++i) {
      exponent = std::min<std::int64_t>(exponent * 10 + (literal[i] - '0'), std::int64_t{1} << 30);
    }
    if (negative) exponent = -exponent;
  }
  return integerDigits - 1 - digitsBeforeFirstSignificant + exponent;
}

// True for exactly the texts the JSON grammar calls a number: -?(0|[1-9][0-9]*)(.[0-9]+)?
// ([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.' && (++i, !digits())) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// A number literal beyond the largest double, which the parser refuses. from_chars reports one
// below the smallest double alike, but the parser reads that as zero; the literal's order of
// magnitude (above 308 or below -323) tells the two apart.
bool overflowsDouble(std::string_view literal) {
  double value = 0;
  auto parsed = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  return parsed.ec == std::errc::result_out_of_range && decimalOrder(literal) > 0;
}

// A document whose numbers that overflow a double have been blanked to "0" (the same length, so
// positions in parse errors stay true), and the blanked literals at the top two levels (the
// document itself and its members), each with its place among the numbers at those levels.
struct BlankedNumbers {
  std::string text;
  std::vector<std::pair<size_t, std::string>> topLevel;
};

BlankedNumbers blankOverflowingNumbers(std::string_view text) {
  BlankedNumbers out{std::string(text), {}};
  size_t topLevelNumbers = 0;
  walkStructure(
      text, [](int) { return true; },
      [&](size_t start, size_t end, int depth) {
        std::string_view literal = text.substr(start, end - start);
        // A run that is no JSON number makes the document invalid: it is left for the parser to
        // refuse, never turned into something it accepts.
        if (isJsonNumber(literal) && overflowsDouble(literal)) {
          out.text[start] = '0';
          std::fill(out.text.begin() + std::ptrdiff_t(start + 1),
                    out.text.begin() + std::ptrdiff_t(end), ' ');
          if (depth <= 1) out.topLevel.emplace_back(topLevelNumbers, std::string(literal));
        }
        if (depth <= 1) ++topLevelNumbers;
        return true;
      });
  return out;
}

// Parses `text`, keeping what `keep` accepts (everything when it is empty).
Result<json> parseKeeping(std::string_view text, const json::parser_callback_t& keep) {
  if (nestsDeeperThan(text, kMaxJsonDepth)) {
    return fail(Error(fmt::format("json: nesting deeper than {} levels", kMaxJsonDepth)));
  }
  // Besides parse_error, the parser throws out_of_range for a number too large for a double
  // (1e400): well-formed JSON, but not a value it can hold. Every library exception becomes an
  // error here, so no file content can abort the caller.
  try {
    return json::parse(text.begin(), text.end(), keep);
  } catch (const json::parse_error& e) {
    return fail(Error("invalid JSON: " + withoutLibraryPrefix(e.what())));
  } catch (const json::exception& e) {
    return fail(Error("json: " + withoutLibraryPrefix(e.what())));
  }
}

// The field a key names: the field of that exact name or, failing that, the first whose name
// matches without regard to letter case.
const std::pair<std::string, JsonField>* findField(const JsonFields& fields, std::string_view key) {
  for (const auto& field : fields) {
    if (field.first == key) return &field;
  }
  for (const auto& field : fields) {
    if (equalFold(field.first, key)) return &field;
  }
  return nullptr;
}

}  // namespace

std::string jsonKindName(const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return "string";
    case json::value_t::boolean:
      return "bool";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    case json::value_t::null:
      return "null";
    case json::value_t::binary:  // an out-of-range number (see outOfRangeNumber)
    default:
      return "number";
  }
}

Error jsonTypeMismatch(const json& value, std::string_view path, std::string_view type) {
  return Error("json: cannot unmarshal " + jsonKindName(value) + " into field " +
               std::string(path) + " of type " + std::string(type));
}

JsonField JsonField::boolean(bool* target) {
  return {[target](const json& value, std::string_view path) -> Status {
    if (!value.is_boolean()) return fail(jsonTypeMismatch(value, path, "bool"));
    *target = value.get<bool>();
    return {};
  }};
}

JsonField JsonField::int32(std::int32_t* target) {
  return {[target](const json& value, std::string_view path) {
    return assignInteger(value, path, "int32", target);
  }};
}

JsonField JsonField::int64(std::int64_t* target) {
  return {[target](const json& value, std::string_view path) {
    return assignInteger(value, path, "int64", target);
  }};
}

JsonField JsonField::string(std::string* target) {
  return {[target](const json& value, std::string_view path) -> Status {
    if (!value.is_string()) return fail(jsonTypeMismatch(value, path, "string"));
    *target = value.get<std::string>();
    return {};
  }};
}

Result<json> parseJson(std::string_view text) { return parseKeeping(text, nullptr); }

Status applyJsonObject(const json& object, std::string_view recordName, const JsonFields& fields) {
  std::optional<Error> firstMismatch;
  for (const auto& [key, value] : object.items()) {
    const auto* field = findField(fields, key);
    if (field == nullptr || value.is_null()) continue;
    std::string path = std::string(recordName) + "." + field->first;
    if (auto assigned = field->second.assign(value, path); !assigned && !firstMismatch) {
      firstMismatch = assigned.error();
    }
  }
  if (firstMismatch) return fail(*firstMismatch);
  return {};
}

Status decodeJsonObject(std::string_view text, std::string_view recordName,
                        const JsonFields& fields) {
  // A number beyond a double's range would make the parser refuse the whole text. It is blanked
  // before parsing; where it stood at the top two levels, the parsed zero is swapped back for the
  // out-of-range number, which then refuses only the field it names.
  BlankedNumbers blanked = blankOverflowingNumbers(text);
  size_t topLevelNumbers = 0, nextBlanked = 0;
  auto restoreBlanked = [&](json& parsed) {
    if (nextBlanked < blanked.topLevel.size() &&
        blanked.topLevel[nextBlanked].first == topLevelNumbers) {
      parsed = outOfRangeNumber(blanked.topLevel[nextBlanked++].second);
    }
    ++topLevelNumbers;
  };
  // Only the top-level members that name a field are kept, and containers keep no contents (no
  // field takes any): an ordered object looks each new key up one by one, so a large file of
  // other keys would otherwise take quadratic time to read. The parser reports every value at the
  // top two levels here, in the order of the text, so numbers are counted in step with the
  // blanking.
  auto keep = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::key:
        return depth == 1 && findField(fields, parsed.get_ref<const std::string&>()) != nullptr;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        return true;
      case json::parse_event_t::value:
        if (depth <= 1 && parsed.is_number()) restoreBlanked(parsed);
        return depth <= 1;
      default:
        return depth <= 1;
    }
  };
  auto doc = parseKeeping(blanked.text, keep);
  if (!doc) return fail(doc.error());
  if (doc->is_null()) return {};
  if (!doc->is_object()) {
    return fail(Error("json: cannot unmarshal " + jsonKindName(*doc) + " into value of type " +
                      std::string(recordName)));
  }
  return applyJsonObject(*doc, recordName, fields);
}

}  // namespace brindlemoor::base
