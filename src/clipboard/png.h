#pragma once
// PNG encoding and decoding for the program's images.

#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/error.h"

namespace brindlemoor::clipboard {

// An 8-bit RGBA image with straight (not premultiplied) alpha, rows top to bottom, no padding:
// pixel (x, y) starts at byte 4 * (y * width + x).
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  base::Bytes pixels;

  bool opaque() const;
};

// Encodes as an 8-bit truecolour PNG with default compression; the alpha channel is written
// only when some pixel is not fully opaque. Fails on an empty image or a pixel buffer whose size
// does not match the dimensions.
base::Result<base::Bytes> EncodePng(const RgbaImage& image);

// Decodes any PNG (every colour type and bit depth, transparency chunks applied) to 8-bit RGBA.
// Images whose decoded form would exceed `maxDecodedBytes` are refused before decoding.
inline constexpr std::size_t kMaxDecodedPngBytes = std::size_t{1} << 30;
base::Result<RgbaImage> DecodePng(std::span<const std::uint8_t> png,
                                  std::size_t maxDecodedBytes = kMaxDecodedPngBytes);

// Checks that the PNG decodes completely, one row at a time, without holding the image. The
// same size limit applies as for DecodePng.
base::Status CheckPng(std::span<const std::uint8_t> png,
                      std::size_t maxDecodedBytes = kMaxDecodedPngBytes);

}  // namespace brindlemoor::clipboard
