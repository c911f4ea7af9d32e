// Feeds arbitrary bytes to the readers of time text: the stored created_at form with every form it
// falls back to, and RFC 3339. Whatever reads as a time must be written and read back to the same
// time (the stored form keeps instant, offset and zone; RFC 3339 keeps instant and offset).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/timefmt.h"

namespace {

using namespace brindlemoor::base;

void require(bool condition) {
  if (!condition) std::abort();
}

void checkRfc3339RoundTrip(const Time& t) {
  auto again = parseRfc3339(formatRfc3339Nano(t));
  require(again && again->instant == t.instant && again->offsetSeconds == t.offsetSeconds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto stored = parseStored(text)) {
    auto again = parseStored(formatStored(*stored));
    require(again && *again == *stored);
    checkRfc3339RoundTrip(*stored);
    require(presentCreatedAt(text) == formatRfc3339Nano(*stored));
    require(formatIdTime(*stored).size() == 24);
  } else {
    require(presentCreatedAt(text) == text);
  }

  if (auto rfc = parseRfc3339(text)) checkRfc3339RoundTrip(*rfc);
  return 0;
}
