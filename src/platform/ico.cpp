/*
 * Walks the icon's directory once, checking each range before reading it, and copies out the
 * embedded PNGs; the first bad entry fails the whole call, so no partial list is returned.
 */
#include "platform/ico.h"

#include <fmt/format.h>

#include <string_view>

namespace brindlemoor::platform {
namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// Reads little-endian by starting at the highest byte: 01 02 gives 0x0201, or 513. It checks no
// bounds, so callers must first ensure that at + width fits.
std::uint32_t le(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

}  // namespace

base::Result<std::vector<IcoImage>> parseIcoPngs(std::span<const std::uint8_t> ico) {
  if (ico.size() < kHeaderSize || le(ico, 0, 2) != 0 || le(ico, 2, 2) != 1)
    return base::fail("invalid icon file: no icon header");
  const std::size_t count = le(ico, 4, 2);
  if (count == 0 || ico.size() < kHeaderSize + count * kEntrySize)
    return base::fail("invalid icon file: truncated directory");
  std::vector<IcoImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderSize + i * kEntrySize;
    const std::size_t size = le(ico, entry + 8, 4);
    const std::size_t offset = le(ico, entry + 12, 4);
    // Testing offset first keeps the subtraction from wrapping below zero.
    if (offset > ico.size() || size > ico.size() - offset)
      return base::fail(fmt::format("invalid icon file: image {} lies outside the file", i + 1));
    std::string png(reinterpret_cast<const char*>(ico.data() + offset), size);
    if (!png.starts_with(kPngSignature))
      return base::fail(fmt::format("invalid icon file: image {} is not a PNG", i + 1));
    // The width comes from the directory byte alone and is not compared with the PNG's own header.
    const int width = ico[entry] == 0 ? 256 : ico[entry];
    images.push_back({width, std::move(png)});
  }
  return images;
}

}  // namespace brindlemoor::platform
