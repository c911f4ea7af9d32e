#include <gtest/gtest.h>
#include <spng.h>

#include "clipboard/png.h"

namespace brindlemoor::clipboard {
namespace {

// Encodes raw rows in a PNG colour type of our choosing, for decoder tests.
base::Bytes encodeRaw(std::uint32_t w, std::uint32_t h, std::uint8_t colourType, std::uint8_t depth,
                      base::Bytes rows,
                      const std::vector<std::array<std::uint8_t, 3>>& palette = {},
                      const base::Bytes& paletteAlpha = {}) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = w, ihdr.height = h, ihdr.bit_depth = depth, ihdr.color_type = colourType;
  spng_set_ihdr(ctx, &ihdr);
  if (!palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(palette.size());
    for (std::size_t i = 0; i < palette.size(); ++i) {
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
  EXPECT_EQ(spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
            0);
  std::size_t length = 0;
  int error = 0;
  auto* buffer = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
  base::Bytes out(buffer, buffer + length);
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

  auto gray16 = DecodePng(encodeRaw(1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 16, {0x80, 0x80}));
  ASSERT_TRUE(gray16.has_value());
  EXPECT_EQ(gray16->pixels, (base::Bytes{0x80, 0x80, 0x80, 255}));

  auto indexed = DecodePng(
      encodeRaw(2, 1, SPNG_COLOR_TYPE_INDEXED, 8, {0, 1}, {{10, 20, 30}, {40, 50, 60}}, {0}));
  ASSERT_TRUE(indexed.has_value());
  EXPECT_EQ(indexed->pixels, (base::Bytes{10, 20, 30, 0, 40, 50, 60, 255}));
}

TEST(Png, BadInputIsAnError) {
  EXPECT_FALSE(DecodePng(base::Bytes{}).has_value());
  EXPECT_FALSE(DecodePng(base::asBytes("definitely not a png")).has_value());

  RgbaImage image{4, 4, base::Bytes(64, 0x55)};
  base::Bytes encoded = EncodePng(image).value();
  base::Bytes truncated(encoded.begin(), encoded.end() - 20);
  EXPECT_FALSE(DecodePng(truncated).has_value());
  base::Bytes corrupted = encoded;
  corrupted[corrupted.size() / 2] ^= 0xFF;
  EXPECT_FALSE(DecodePng(corrupted).has_value());

  auto tooBig = DecodePng(encoded, 63);
  ASSERT_FALSE(tooBig.has_value());
  EXPECT_EQ(tooBig.error().message(), "image too large: 4x4");

  EXPECT_TRUE(CheckPng(encoded));
  EXPECT_FALSE(CheckPng(truncated));
  EXPECT_FALSE(CheckPng(corrupted));
  EXPECT_EQ(CheckPng(encoded, 63).error().message(), "image too large: 4x4");

  EXPECT_EQ(EncodePng(RgbaImage{}).error().message(), "invalid image size: 0x0");
  EXPECT_FALSE(EncodePng(RgbaImage{2, 2, base::Bytes(15)}).has_value());
}

}  // namespace
}  // namespace brindlemoor::clipboard
