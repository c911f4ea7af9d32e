// Clipboard text is outside input: InferType must return one of its seven types for any bytes,
// and the JSON check must accept at least every document a mature parser accepts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "detector/detector.h"
#include "detector/json_validator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindlemoor::detector;
  static const std::set<std::string> kTypes = {"mfa", "json", "sql", "url", "cmd", "code", "text"};
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (!kTypes.contains(InferType(text))) std::abort();

  // nlohmann's parser stops at a NUL byte and skips a byte order mark; apart from those it
  // accepts a subset of the grammar (it refuses out-of-range numbers and lone surrogates).
  const bool quirk = text.find('\0') != std::string_view::npos || text.starts_with("\xef\xbb\xbf");
  if (!quirk && nlohmann::json::accept(text) && !isValidJson(text)) std::abort();
  return 0;
}
