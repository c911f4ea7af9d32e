// PNG bytes reach the program from other programs' clipboards and from paste actions; decoding
// them must fail cleanly on anything malformed.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "clipboard/dib.h"
#include "clipboard/png.h"

using namespace brindlemoor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> png(data, size);
  auto dib = clipboard::pngToDib(png);
  // The row-by-row check and the full decode agree on what is a good PNG.
  if (dib.has_value() != clipboard::CheckPng(png).has_value()) std::abort();
  return 0;
}
