// Feeds arbitrary bytes to the bundle reader. Whatever it accepts must survive a write and a
// second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/bundle_reader.h"
#include "app/bundle_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindlemoor::app;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto bundle = parseBundle(text);
  if (!bundle) {
    if (bundle.error().message().empty()) std::abort();
    return 0;
  }
  auto again = parseBundle(encodeBundle(*bundle));
  if (!again || !(*again == *bundle)) std::abort();
  return 0;
}
