/*
 * Tests the PNG codec both ways: pixels encoded and read back, files in other colour types and row
 * orders, and damaged or oversized input. encodeRaw builds those other files directly through
 * libspng, and DecodePng must turn them all into four-byte RGBA pixels. Checks on single bytes
 * rely on the fixed start of a PNG: an 8-byte signature, then 4 bytes of length and 4 of type, so
 * the IHDR fields begin at byte 16.
 */
#include <gtest/gtest.h>
#include <spng.h>

#include "clipboard/png.h"

namespace brindlemoor::clipboard {
namespace {

// Encodes raw rows in a PNG colour type of our choosing, for decoder tests.
base::Bytes encodeRaw(std::uint32_t w, std::uint32_t h, std::uint8_t colourType, std::uint8_t depth,
                      base::Bytes rows,
                      const std::vector<std::array<std::uint8_t, 3>>& palette = {},
                      const base::Bytes& paletteAlpha = {}, bool interlaced = false) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // Keeps the output in memory, which spng_get_png_buffer below depends on.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = w, ihdr.height = h, ihdr.bit_depth = depth, ihdr.color_type = colourType;
  ihdr.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(ctx, &ihdr);
  if (!palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(palette.size());
    for (std::size_t i = 0; i < palette.size(); ++i) {
      // A PLTE chunk stores only red, green and blue; transparency travels in the separate tRNS
      // chunk written below.
      plte.entries[i] = {palette[i][0], palette[i][1], palette[i][2], 255};
    }
    spng_set_plte(ctx, &plte);
  }
  if (!paletteAlpha.empty()) {
    spng_trns trns{};
    trns.n_type3_entries = static_cast<std::uint32_t>(paletteAlpha.size());
    for (std::size_t i = 0; i < paletteAlpha.size(); ++i) trns.type3_alpha[i] = paletteAlpha[i];
    spng_set_trns(ctx, &trns);
  }
  // SPNG_FMT_PNG means that the rows are already in the file's own format, so their size must fit
  // the given width, height, colour type and depth. They are passed in picture order even for an
  // interlaced file.
  EXPECT_EQ(spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
            0);
  std::size_t length = 0;
  int error = 0;
  auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
  base::Bytes out(buffer, buffer + length);
  // The buffer belongs to the caller and comes from malloc, so it is copied first and then
  // released with free.
  free(buffer);
  spng_ctx_free(ctx);
  return out;
}

TEST(Png, RoundTripAndAlphaOnlyWhenNeeded) {
  RgbaImage opaque{2, 2, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}};
  auto encoded = EncodePng(opaque);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ((*encoded)[24], 8);  // bit depth
  EXPECT_EQ((*encoded)[25], SPNG_COLOR_TYPE_TRUECOLOR);
  EXPECT_EQ(DecodePng(*encoded)->pixels, opaque.pixels);

  RgbaImage seeThrough = opaque;
  // Byte 7 is the alpha of the second pixel. One value below 255 is enough to make the encoder
  // keep the alpha channel.
  seeThrough.pixels[7] = 254;
  encoded = EncodePng(seeThrough);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ((*encoded)[25], SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  auto back = DecodePng(*encoded);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 2u);
  EXPECT_EQ(back->height, 2u);
  EXPECT_EQ(back->pixels, seeThrough.pixels);
}

TEST(Png, DecodesOtherColourTypesToRgba) {
  auto gray = DecodePng(encodeRaw(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8, {0, 200}));
  ASSERT_TRUE(gray.has_value());
  EXPECT_EQ(gray->pixels, (base::Bytes{0, 0, 0, 255, 200, 200, 200, 255}));

  // Both bytes of the 16-bit sample are 0x80, so the 8-bit result is 0x80 whether the low byte is
  // dropped or scaled in.
  auto gray16 = DecodePng(encodeRaw(1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 16, {0x80, 0x80}));
  ASSERT_TRUE(gray16.has_value());
  EXPECT_EQ(gray16->pixels, (base::Bytes{0x80, 0x80, 0x80, 255}));

  // The alpha table has one entry for two colours: index 0 becomes fully transparent, while index
  // 1 lies past its end and stays at 255.
  auto indexed = DecodePng(
      encodeRaw(2, 1, SPNG_COLOR_TYPE_INDEXED, 8, {0, 1}, {{10, 20, 30}, {40, 50, 60}}, {0}));
  ASSERT_TRUE(indexed.has_value());
  EXPECT_EQ(indexed->pixels, (base::Bytes{10, 20, 30, 0, 40, 50, 60, 255}));
}

// Interlaced files store their rows pass by pass; the picture comes out in its own order.
TEST(Png, DecodesInterlacedImagesInPictureOrder) {
  // Larger than the 8x8 block of Adam7 in both directions, so the pass pattern has to repeat. The
  // highest value is 9 * 9 + 8 = 89, so every pixel gets its own value within a byte.
  const std::uint32_t w = 9, h = 10;
  base::Bytes rows;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) rows.push_back(static_cast<std::uint8_t>(y * w + x));
  }
  auto plain = DecodePng(encodeRaw(w, h, SPNG_COLOR_TYPE_GRAYSCALE, 8, rows));
  base::Bytes file = encodeRaw(w, h, SPNG_COLOR_TYPE_GRAYSCALE, 8, rows, {}, {}, true);
  // Byte 28 is the interlace method, the last IHDR field. Without this check the comparison could
  // pass on two plain files.
  ASSERT_EQ(file[28], SPNG_INTERLACE_ADAM7);
  auto interlaced = DecodePng(file);
  ASSERT_TRUE(plain.has_value() && interlaced.has_value());
  EXPECT_EQ(interlaced->pixels, plain->pixels);
  // The pixel in row 3, column 5 has the value 3 * 9 + 5 = 32, and its red byte is at 4 * 32 =
  // 128.
  EXPECT_EQ(interlaced->pixels[4 * (3 * w + 5)], 3 * w + 5);
  // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the last 8 bytes of the
  // chunk before it.
  EXPECT_FALSE(DecodePng(base::Bytes(file.begin(), file.end() - 20)).has_value());
}

TEST(Png, BadInputIsAnError) {
  EXPECT_FALSE(DecodePng(base::Bytes{}).has_value());
  EXPECT_FALSE(DecodePng(base::asBytes("definitely not a png")).has_value());

  RgbaImage image{4, 4, base::Bytes(64, 0x55)};
  base::Bytes encoded = EncodePng(image).value();
  base::Bytes truncated(encoded.begin(), encoded.end() - 20);
  EXPECT_FALSE(DecodePng(truncated).has_value());
  base::Bytes corrupted = encoded;
  // XOR with 0xFF flips every bit, so the byte differs whatever it held.
  corrupted[corrupted.size() / 2] ^= 0xFF;
  EXPECT_FALSE(DecodePng(corrupted).has_value());

  // The limit counts decoded bytes, not pixels: 4x4 is 16 pixels but 4 * 4 * 4 = 64 bytes as RGBA,
  // one more than 63.
  auto tooBig = DecodePng(encoded, 63);
  ASSERT_FALSE(tooBig.has_value());
  EXPECT_EQ(tooBig.error().message(), "image too large: 4x4");

  EXPECT_TRUE(CheckPng(encoded));
  EXPECT_FALSE(CheckPng(truncated));
  EXPECT_FALSE(CheckPng(corrupted));
  EXPECT_EQ(CheckPng(encoded, 63).error().message(), "image too large: 4x4");

  // A header that claims 33,554,434 x 2 pixels, and nothing after it.
  const base::Bytes claimsMuch = {0x89, 0x50, 0x4e, 0x47, 0xd, 0xa, 0x1a, 0xa, 0, 0, 0, 0xd,
                                  0x49, 0x48, 0x44, 0x52, 2, 0, 0, 2, 0, 0, 0, 2, 8, 6, 0, 0,
                                  0, 0x72, 0x28, 0, 0x14, 0x49, 0x60, 0x82};
  // At four bytes a pixel the claimed picture would take 268,435,472 bytes, while the input has
  // 36.
  EXPECT_FALSE(DecodePng(claimsMuch).has_value());
  EXPECT_FALSE(CheckPng(claimsMuch));

  EXPECT_EQ(EncodePng(RgbaImage{}).error().message(), "invalid image size: 0x0");
  // A 2x2 picture needs 16 bytes, so a buffer of 15 has to be refused rather than read past its
  // end.
  EXPECT_FALSE(EncodePng(RgbaImage{2, 2, base::Bytes(15)}).has_value());
}

}  // namespace
}  // namespace brindlemoor::clipboard
