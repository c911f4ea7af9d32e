#include "base/jsonread.h"

#include <fmt/format.h>

#include <limits>
#include <optional>

#include "base/text.h"

namespace brindlemoor::base {
namespace {

using json = nlohmann::ordered_json;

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
  if (value.is_number()) {
    return fail(Error("json: cannot unmarshal number " + value.dump() + " into field " +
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

bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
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
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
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
  // Only the top-level members that name a field are kept, and containers keep no contents (no
  // field takes any): an ordered object looks each new key up one by one, so a large file of
  // other keys would otherwise take quadratic time to read.
  auto keep = [&fields](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::key:
        return depth == 1 && findField(fields, parsed.get_ref<const std::string&>()) != nullptr;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        return true;
      default:
        return depth <= 1;
    }
  };
  auto doc = parseKeeping(text, keep);
  if (!doc) return fail(doc.error());
  if (doc->is_null()) return {};
  if (!doc->is_object()) {
    return fail(Error("json: cannot unmarshal " + jsonKindName(*doc) + " into value of type " +
                      std::string(recordName)));
  }
  return applyJsonObject(*doc, recordName, fields);
}

}  // namespace brindlemoor::base
