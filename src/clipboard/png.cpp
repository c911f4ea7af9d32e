#include "clipboard/png.h"

#include <fmt/format.h>
#include <spng.h>

#include <memory>

namespace brindlemoor::clipboard {
namespace {

struct CtxDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

base::Error spngError(int code) { return base::Error(spng_strerror(code)); }

bool sizeMatches(const RgbaImage& image) {
  return image.pixels.size() / 4 / image.width == image.height &&
         image.pixels.size() == std::size_t{4} * image.width * image.height;
}

// Drops the alpha byte of every pixel.
base::Bytes toRgb(const RgbaImage& image) {
  base::Bytes rgb(image.pixels.size() / 4 * 3);
  for (std::size_t src = 0, dst = 0; src < image.pixels.size(); src += 4, dst += 3) {
    rgb[dst] = image.pixels[src];
    rgb[dst + 1] = image.pixels[src + 1];
    rgb[dst + 2] = image.pixels[src + 2];
  }
  return rgb;
}

}  // namespace

bool RgbaImage::opaque() const {
  for (std::size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 0xFF) return false;
  }
  return true;
}

base::Result<base::Bytes> EncodePng(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0) {
    return base::fail(fmt::format("invalid image size: {}x{}", image.width, image.height));
  }
  if (!sizeMatches(image)) return base::fail("pixel buffer does not match the image size");

  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return base::fail("cannot create PNG encoder");
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);

  const bool withAlpha = !image.opaque();
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = withAlpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  if (int rc = spng_set_ihdr(ctx.get(), &ihdr); rc != 0) return base::fail(spngError(rc));

  base::Bytes rgb;
  std::span<const std::uint8_t> rows = image.pixels;
  if (!withAlpha) {
    rgb = toRgb(image);
    rows = rgb;
  }
  int rc =
      spng_encode_image(ctx.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (rc != 0) return base::fail(spngError(rc));

  std::size_t length = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
  if (buffer == nullptr) return base::fail(spngError(error));
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  base::Bytes out(bytes, bytes + length);
  free(buffer);  // the encoder hands its buffer over, allocated with malloc
  return out;
}

namespace {

// A decoder over `png` with its header read and the decoded size checked against the limit.
base::Result<Ctx> openDecoder(std::span<const std::uint8_t> png, std::size_t maxDecodedBytes,
                              spng_ihdr& ihdr, std::size_t& decodedSize) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) return base::fail("cannot create PNG decoder");
  // Ancillary chunks are capped so that a crafted file cannot make the decoder hoard memory.
  spng_set_chunk_limits(ctx.get(), 16u << 20, 64u << 20);
  if (int rc = spng_set_png_buffer(ctx.get(), png.data(), png.size()); rc != 0) {
    return base::fail(spngError(rc));
  }
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr); rc != 0) return base::fail(spngError(rc));
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &decodedSize); rc != 0) {
    return base::fail(spngError(rc));
  }
  if (decodedSize > maxDecodedBytes) {
    return base::fail(fmt::format("image too large: {}x{}", ihdr.width, ihdr.height));
  }
  return ctx;
}

// Decodes the rows of an opened image one at a time, in the order the file stores them, handing
// each to `take`; fails with the decoder's error unless every row decodes.
template <class TakeRow>
base::Status decodeRows(spng_ctx* ctx, const spng_ihdr& ihdr, std::size_t size, TakeRow take) {
  int rc = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8,
                             SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
  if (rc != 0) return base::fail(spngError(rc));
  const std::size_t rowBytes = size / ihdr.height;
  do {
    rc = spng_decode_row(ctx, take(rowBytes), rowBytes);
  } while (rc == 0);
  if (rc != SPNG_EOI) return base::fail(spngError(rc));
  return {};
}

}  // namespace

base::Result<RgbaImage> DecodePng(std::span<const std::uint8_t> png, std::size_t maxDecodedBytes) {
  spng_ihdr ihdr{};
  std::size_t size = 0;
  auto ctx = openDecoder(png, maxDecodedBytes, ihdr, size);
  if (!ctx) return base::fail(ctx.error());
  RgbaImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  // The header alone may claim a gigabyte of pixels. Rows are added as they decode, into room
  // reserved but not yet touched, so a short or broken file costs what it holds, not what it
  // claims. Interlaced rows arrive pass by pass, out of order: such a file is first decoded
  // through one row's buffer, and only a whole image is then decoded in full.
  image.pixels.reserve(size);
  if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
    auto decoded = decodeRows(ctx->get(), ihdr, size, [&](std::size_t rowBytes) {
      image.pixels.resize(image.pixels.size() + rowBytes);
      return image.pixels.data() + image.pixels.size() - rowBytes;
    });
    if (!decoded) return base::fail(decoded.error());
    return image;
  }
  if (auto whole = CheckPng(png, maxDecodedBytes); !whole) return base::fail(whole.error());
  image.pixels.resize(size);
  int rc =
      spng_decode_image(ctx->get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  if (rc != 0) return base::fail(spngError(rc));
  return image;
}

base::Status CheckPng(std::span<const std::uint8_t> png, std::size_t maxDecodedBytes) {
  spng_ihdr ihdr{};
  std::size_t size = 0;
  auto ctx = openDecoder(png, maxDecodedBytes, ihdr, size);
  if (!ctx) return base::fail(ctx.error());
  base::Bytes row;
  return decodeRows(ctx->get(), ihdr, size, [&](std::size_t rowBytes) {
    row.resize(rowBytes);
    return row.data();
  });
}

}  // namespace brindlemoor::clipboard
