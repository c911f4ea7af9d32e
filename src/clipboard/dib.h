#pragma once
// Conversion between device-independent bitmaps (the Windows clipboard's image form, also the
// body of a BMP file) and the program's PNG images. Pure functions over byte blocks: nothing
// here reads outside the block it is given.

#include <cstdint>
#include <optional>
#include <span>

#include "base/bytes.h"
#include "base/error.h"
#include "clipboard/png.h"

namespace brindlemoor::clipboard {

// The 40-byte BITMAPINFOHEADER, little-endian on the wire.
struct bitmapInfoHeader {
  std::uint32_t BiSize = 0;
  std::int32_t BiWidth = 0;
  std::int32_t BiHeight = 0;  // positive: rows bottom-up; zero or negative: top-down
  std::uint16_t BiPlanes = 0;
  std::uint16_t BiBitCount = 0;
  std::uint32_t BiCompression = 0;  // 0 BI_RGB, 3 BI_BITFIELDS
  std::uint32_t BiSizeImage = 0;
  std::int32_t BiXPelsPerMeter = 0;
  std::int32_t BiYPelsPerMeter = 0;
  std::uint32_t BiClrUsed = 0;
  std::uint32_t BiClrImportant = 0;
};

inline constexpr std::size_t kBitmapInfoHeaderSize = 40;
inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiBitfields = 3;

base::Result<bitmapInfoHeader> parseBitmapInfoHeader(std::span<const std::uint8_t> block);

// Reads a 24- or 32-bit DIB (BI_RGB, or BI_BITFIELDS at 32 bits) into an RGBA image whose
// colour values are taken as alpha-premultiplied, as the clipboard stores them. A zero alpha
// byte counts as opaque, so bitmaps from programs that ignore alpha come out opaque.
base::Result<RgbaImage> decodeDib(std::span<const std::uint8_t> block);

// The clipboard image read: the DIB as PNG bytes. A block shorter than a header holds no image:
// the result is then nullopt and no error.
base::Result<std::optional<base::Bytes>> dibToPng(std::span<const std::uint8_t> block);

// The clipboard image write: a 32-bit bottom-up BI_RGB DIB (40-byte header, then BGRA rows,
// alpha-premultiplied), 40 + 4 * width * height bytes.
base::Bytes encodeDib(const RgbaImage& image);
// Decodes the PNG and builds that DIB; a PNG that cannot be decoded gives "decode PNG: {}".
base::Result<base::Bytes> pngToDib(std::span<const std::uint8_t> png);

// The DIB of a BMP file (14-byte file header, any info header version, pixels at the file's
// pixel offset) repacked the way the clipboard holds one: a 40-byte header, the masks when they
// are in use, then the rows. nullopt when `file` is not a BMP file this reader can repack.
std::optional<base::Bytes> bmpFileToDib(std::span<const std::uint8_t> file);

}  // namespace brindlemoor::clipboard
