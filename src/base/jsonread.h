#pragma once
// Decoding a JSON object into record fields with the lenient rules the program's files share:
// a key matches its field exactly or, failing that, without regard to letter case; unknown keys
// are ignored; null leaves a field unchanged; a value of the wrong type (or a fraction or an
// out-of-range number for an integer) leaves that field unchanged while the other keys are
// still taken, and the first such mismatch is reported.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace brindlemoor::base {

struct JsonField {
  // Assigns the value to the field, or returns the mismatch message naming `path`
  // ("Record.key"). Never called for null.
  using Assign = std::function<Status(const nlohmann::ordered_json& value, std::string_view path)>;
  Assign assign;

  static JsonField boolean(bool* target);
  static JsonField int32(std::int32_t* target);
  static JsonField int64(std::int64_t* target);
  static JsonField string(std::string* target);
};

using JsonFields = std::vector<std::pair<std::string, JsonField>>;

// The JSON type name used in mismatch messages: "string", "number", "bool", "array", "object".
std::string jsonKindName(const nlohmann::ordered_json& value);

// "json: cannot unmarshal <kind> into field <path> of type <type>".
Error jsonTypeMismatch(const nlohmann::ordered_json& value, std::string_view path,
                       std::string_view type);

// Parses `text` as exactly one JSON text; the error message names the offending position. A
// number beyond a double's range and nesting deeper than 512 levels are errors too; nothing
// throws.
Result<nlohmann::ordered_json> parseJson(std::string_view text);

// Applies the members of `object` to `fields` by the rules above.
Status applyJsonObject(const nlohmann::ordered_json& object, std::string_view recordName,
                       const JsonFields& fields);

// parseJson + applyJsonObject. A top-level null changes nothing; any other non-object is an
// error that changes nothing. A number beyond a double's range, which parseJson refuses, is here
// an out-of-range number like any other: only the field it names is refused.
Status decodeJsonObject(std::string_view text, std::string_view recordName,
                        const JsonFields& fields);

}  // namespace brindlemoor::base
