#include "base/jsonread.h"

#include <limits>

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

Result<json> parseJson(std::string_view text) {
  try {
    return json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    if (size_t close = what.find("] "); what.starts_with("[json.") && close != std::string::npos) {
      what.erase(0, close + 2);
    }
    return fail(Error("invalid JSON: " + what));
  }
}

Status applyJsonObject(const json& object, std::string_view recordName, const JsonFields& fields) {
  std::optional<Error> firstMismatch;
  for (const auto& [key, value] : object.items()) {
    const JsonField* field = nullptr;
    std::string_view fieldName;
    for (const auto& [name, candidate] : fields) {
      if (name == key) {
        field = &candidate, fieldName = name;
        break;
      }
    }
    if (field == nullptr) {
      for (const auto& [name, candidate] : fields) {
        if (equalFold(name, key)) {
          field = &candidate, fieldName = name;
          break;
        }
      }
    }
    if (field == nullptr || value.is_null()) continue;
    std::string path = std::string(recordName) + "." + std::string(fieldName);
    if (auto assigned = field->assign(value, path); !assigned && !firstMismatch) {
      firstMismatch = assigned.error();
    }
  }
  if (firstMismatch) return fail(*firstMismatch);
  return {};
}

Status decodeJsonObject(std::string_view text, std::string_view recordName,
                        const JsonFields& fields) {
  auto doc = parseJson(text);
  if (!doc) return fail(doc.error());
  if (doc->is_null()) return {};
  if (!doc->is_object()) {
    return fail(Error("json: cannot unmarshal " + jsonKindName(*doc) + " into value of type " +
                      std::string(recordName)));
  }
  return applyJsonObject(*doc, recordName, fields);
}

}  // namespace brindlemoor::base
