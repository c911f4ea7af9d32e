#include "clipboard/dib.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace brindlemoor::clipboard {
namespace {

constexpr std::size_t kMaskBytes = 12;
constexpr std::size_t kBmpFileHeaderSize = 14;

std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}
std::uint16_t u16At(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
void putU32(base::Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint8_t take(std::uint32_t pixel) const {
    return static_cast<std::uint8_t>((pixel & mask) >> shift);
  }
};

Channel channel(std::uint32_t mask) { return {mask, mask == 0 ? 0 : std::countr_zero(mask)}; }

// Straight colour from a premultiplied one. Values above their alpha, which a well-formed
// premultiplied pixel never has, saturate instead of wrapping around.
std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a) {
  if (a == 0xFF) return c;
  if (a == 0) return 0;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(0xFF, (c * 0xFFFFu / a) >> 8));
}

// The high byte of the 16-bit premultiplied component of an 8-bit straight colour.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
  return static_cast<std::uint8_t>(std::uint32_t{c} * a * 257 / 65280);
}

struct Layout {
  bool masks = false;
  std::uint64_t pixelOffset = 0;
  std::uint64_t stride = 0;
  std::uint64_t rows = 0;
  std::size_t bytesPerPixel = 0;
};

base::Result<Layout> layoutOf(const bitmapInfoHeader& h, std::size_t blockSize) {
  if (h.BiBitCount != 24 && h.BiBitCount != 32) {
    return base::fail(fmt::format("unsupported bit depth: {}", h.BiBitCount));
  }
  if (h.BiCompression != kBiRgb && h.BiCompression != kBiBitfields) {
    return base::fail(fmt::format("unsupported compression: {}", h.BiCompression));
  }
  Layout l;
  l.masks = h.BiBitCount == 32 && h.BiCompression == kBiBitfields;
  if (l.masks && blockSize < kBitmapInfoHeaderSize + kMaskBytes) {
    return base::fail("DIB data too short for bitfield masks");
  }
  l.rows = static_cast<std::uint64_t>(std::abs(std::int64_t{h.BiHeight}));
  if (h.BiWidth <= 0 || l.rows == 0) {
    return base::fail(fmt::format("invalid image size: {}x{}", h.BiWidth, l.rows));
  }
  l.bytesPerPixel = h.BiBitCount / 8;
  l.pixelOffset = std::uint64_t{h.BiSize} + (l.masks && h.BiClrUsed == 0 ? kMaskBytes : 0) +
                  std::uint64_t{4} * h.BiClrUsed;
  l.stride = (static_cast<std::uint64_t>(h.BiWidth) * l.bytesPerPixel + 3) / 4 * 4;
  std::uint64_t pixelBytes = 0;
  if (__builtin_mul_overflow(l.rows, l.stride, &pixelBytes) || l.pixelOffset > blockSize ||
      pixelBytes > blockSize - l.pixelOffset) {
    return base::fail("DIB data too short");
  }
  return l;
}

}  // namespace

base::Result<bitmapInfoHeader> parseBitmapInfoHeader(std::span<const std::uint8_t> b) {
  if (b.size() < kBitmapInfoHeaderSize) return base::fail("unexpected EOF");
  bitmapInfoHeader h;
  h.BiSize = u32At(b, 0);
  h.BiWidth = static_cast<std::int32_t>(u32At(b, 4));
  h.BiHeight = static_cast<std::int32_t>(u32At(b, 8));
  h.BiPlanes = u16At(b, 12);
  h.BiBitCount = u16At(b, 14);
  h.BiCompression = u32At(b, 16);
  h.BiSizeImage = u32At(b, 20);
  h.BiXPelsPerMeter = static_cast<std::int32_t>(u32At(b, 24));
  h.BiYPelsPerMeter = static_cast<std::int32_t>(u32At(b, 28));
  h.BiClrUsed = u32At(b, 32);
  h.BiClrImportant = u32At(b, 36);
  return h;
}

base::Result<RgbaImage> decodeDib(std::span<const std::uint8_t> block) {
  auto header = parseBitmapInfoHeader(block);
  if (!header) return base::fail(base::wrap("parse BITMAPINFOHEADER", header.error()));
  auto layout = layoutOf(*header, block.size());
  if (!layout) return base::fail(layout.error());
  const Layout& l = *layout;

  Channel red, green, blue;
  if (l.masks) {
    red = channel(u32At(block, 40));
    green = channel(u32At(block, 44));
    blue = channel(u32At(block, 48));
  }

  RgbaImage image;
  image.width = static_cast<std::uint32_t>(header->BiWidth);
  image.height = static_cast<std::uint32_t>(l.rows);
  image.pixels.resize(std::size_t{4} * image.width * image.height);
  const bool bottomUp = header->BiHeight > 0;
  std::uint8_t* out = image.pixels.data();
  for (std::uint64_t y = 0; y < l.rows; ++y) {
    const std::uint64_t sourceRow = bottomUp ? l.rows - 1 - y : y;
    auto row = block.subspan(l.pixelOffset + sourceRow * l.stride, l.stride);
    for (std::size_t x = 0; x < image.width; ++x, out += 4) {
      const std::size_t at = x * l.bytesPerPixel;
      std::uint8_t r, g, b, a;
      if (l.masks) {
        const std::uint32_t p = u32At(row, at);
        r = red.take(p), g = green.take(p), b = blue.take(p);
        a = static_cast<std::uint8_t>(p >> 24);
      } else {
        b = row[at], g = row[at + 1], r = row[at + 2];
        a = l.bytesPerPixel == 4 ? row[at + 3] : 0xFF;
      }
      if (a == 0) a = 0xFF;
      out[0] = unpremultiply(r, a), out[1] = unpremultiply(g, a), out[2] = unpremultiply(b, a);
      out[3] = a;
    }
  }
  return image;
}

base::Result<std::optional<base::Bytes>> dibToPng(std::span<const std::uint8_t> block) {
  if (block.size() < kBitmapInfoHeaderSize) return std::optional<base::Bytes>{};
  auto image = decodeDib(block);
  if (!image) return base::fail(image.error());
  auto png = EncodePng(*image);
  if (!png) return base::fail(png.error());
  return std::optional<base::Bytes>(std::move(*png));
}

base::Bytes encodeDib(const RgbaImage& image) {
  base::Bytes dib(kBitmapInfoHeaderSize + std::size_t{4} * image.width * image.height);
  putU32(dib, 0, kBitmapInfoHeaderSize);
  putU32(dib, 4, image.width);
  putU32(dib, 8, image.height);
  dib[12] = 1;   // planes
  dib[14] = 32;  // bits per pixel
  std::uint8_t* out = dib.data() + kBitmapInfoHeaderSize;
  for (std::size_t i = 0; i < image.height; ++i) {
    const std::uint8_t* in = image.pixels.data() + (image.height - 1 - i) * 4 * image.width;
    for (std::size_t j = 0; j < image.width; ++j, in += 4, out += 4) {
      const std::uint8_t a = in[3];
      out[0] = premultiply(in[2], a);
      out[1] = premultiply(in[1], a);
      out[2] = premultiply(in[0], a);
      out[3] = a;
    }
  }
  return dib;
}

base::Result<base::Bytes> pngToDib(std::span<const std::uint8_t> png) {
  auto image = DecodePng(png);
  if (!image) return base::fail(base::wrap("decode PNG", image.error()));
  return encodeDib(*image);
}

std::optional<base::Bytes> bmpFileToDib(std::span<const std::uint8_t> file) {
  if (file.size() < kBmpFileHeaderSize + kBitmapInfoHeaderSize || file[0] != 'B' ||
      file[1] != 'M') {
    return std::nullopt;
  }
  const std::uint32_t pixelsAt = u32At(file, 10);
  auto info = file.subspan(kBmpFileHeaderSize);
  auto header = parseBitmapInfoHeader(info);
  const bool masks = header->BiBitCount == 32 && header->BiCompression == kBiBitfields;
  // Masks follow a 40-byte header and are part of the larger (V4, V5) ones.
  const std::size_t headerEnd =
      kBmpFileHeaderSize + kBitmapInfoHeaderSize + (masks ? kMaskBytes : 0);
  if (header->BiSize < kBitmapInfoHeaderSize || pixelsAt < headerEnd || pixelsAt > file.size()) {
    return std::nullopt;
  }
  base::Bytes dib(file.begin() + kBmpFileHeaderSize, file.begin() + headerEnd);
  putU32(dib, 0, kBitmapInfoHeaderSize);
  putU32(dib, 32, 0);  // no palette: only 24- and 32-bit bitmaps are read
  dib.insert(dib.end(), file.begin() + pixelsAt, file.end());
  return dib;
}

}  // namespace brindlemoor::clipboard
