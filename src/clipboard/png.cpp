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

}  // namespace

base::Result<RgbaImage> DecodePng(std::span<const std::uint8_t> png, std::size_t maxDecodedBytes) {
  spng_ihdr ihdr{};
  std::size_t size = 0;
  auto ctx = openDecoder(png, maxDecodedBytes, ihdr, size);
  if (!ctx) return base::fail(ctx.error());
  RgbaImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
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
  int rc = spng_decode_image(ctx->get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_PROGRESSIVE);
  if (rc != 0) return base::fail(spngError(rc));
  base::Bytes row(size / ihdr.height);
  do {
    rc = spng_decode_row(ctx->get(), row.data(), row.size());
  } while (rc == 0);
  if (rc != SPNG_EOI) return base::fail(spngError(rc));
  return {};
}

}  // namespace brindlemoor::clipboard
