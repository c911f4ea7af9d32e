// Clipboard DIB blocks come from any program; reading one must never crash or read outside the
// block, and what it accepts must encode and decode as a PNG of the same size.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "clipboard/dib.h"
#include "clipboard/png.h"

using namespace brindlemoor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> block(data, size);
  auto png = clipboard::dibToPng(block);
  if (png && *png) {
    auto image = clipboard::DecodePng(**png);
    if (!image) std::abort();
    auto header = clipboard::parseBitmapInfoHeader(block);
    if (!header || image->width != static_cast<std::uint32_t>(header->BiWidth)) std::abort();
    // And back: the written block has the documented size.
    if (clipboard::encodeDib(*image).size() != 40 + std::size_t{4} * image->width * image->height) {
      std::abort();
    }
  }
  (void)clipboard::bmpFileToDib(block);
  return 0;
}
