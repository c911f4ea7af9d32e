// Feeds arbitrary bytes to the settings reader, as start-up does with "settings.json". It must
// never throw or crash; whatever it reads must be written and read back to the same values, and a
// refusal must say why.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindlemoor::config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Settings settings;
  auto decoded = decodeSettings(text, settings);
  if (!decoded && decoded.error().message().empty()) std::abort();

  // Even a refused file may have set some fields; those values must survive the file format.
  Settings again;
  if (!decodeSettings(encodeSettings(settings), again) || !(again == settings)) std::abort();
  return 0;
}
