// Feeds arbitrary request bodies to the argument mapping of every operation the page may call.
// Only the binding runs, never an operation: bad arguments must be refused with a 400 and a JSON
// {"error": text}, and whatever binds must have been a JSON array.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "bridge/call_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindlemoor::bridge;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  for (std::string_view operation : operationNames()) {
    auto bound = bindCall(operation, body);
    if (bound) {
      if (bound->operation != operation || !bound->run) std::abort();
      if (!body.empty() && !nlohmann::json::parse(body, nullptr, false).is_array()) std::abort();
      continue;
    }
    if (bound.error().status != 400) std::abort();
    auto reply = nlohmann::json::parse(bound.error().body, nullptr, false);
    if (!reply.is_object() || !reply["error"].is_string() ||
        reply["error"].get<std::string>().empty()) {
      std::abort();
    }
  }
  return 0;
}
