/*
 * Builds bitmap blocks byte by byte, converts them to PNG and decodes the result to compare
 * pixels; a few tests go the other way, from PNG or a BMP file to a DIB. header() lays down the
 * 40-byte header, and masks, palette and pixel rows are appended after it in the order in which
 * they are read. Pixels are stored as B, G, R, A in the blocks but compared as R, G, B, A after
 * decoding.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "clipboard/dib.h"
#include "clipboard/png.h"

namespace brindlemoor::clipboard {
namespace {

// Writes little-endian, lowest byte first: 0x00FF0000 becomes 00 00 FF 00. The four bytes must
// already exist, since nothing is resized here.
void putU32(base::Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The defaults describe a plain 1x1 24-bit picture, so a test names only what it changes.
// Designated initialisers must keep the order of these fields.
struct DibSpec {
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = kBiRgb;
  std::uint32_t clrUsed = 0;
};

base::Bytes header(const DibSpec& s) {
  // All bytes start at zero, so the fields not written below, such as the image size at offset 20,
  // read as 0.
  base::Bytes b(40);
  putU32(b, 0, 40);
  putU32(b, 4, static_cast<std::uint32_t>(s.width));
  // A negative height keeps its bit pattern through the cast: -2 is stored as FE FF FF FF.
  putU32(b, 8, static_cast<std::uint32_t>(s.height));
  b[12] = 1;
  b[14] = static_cast<std::uint8_t>(s.bitCount);
  b[15] = static_cast<std::uint8_t>(s.bitCount >> 8);
  putU32(b, 16, s.compression);
  putU32(b, 32, s.clrUsed);
  return b;
}

void append(base::Bytes& b, std::initializer_list<std::uint8_t> bytes) {
  b.insert(b.end(), bytes.begin(), bytes.end());
}

// The masks go in as red, green, blue, 12 bytes in all. They must be added right after the header
// and before any pixels.
void appendMasks(base::Bytes& b, std::uint32_t r, std::uint32_t g, std::uint32_t bl) {
  const std::size_t at = b.size();
  b.resize(at + 12);
  putU32(b, at, r), putU32(b, at + 4, g), putU32(b, at + 8, bl);
}

// A 3x2 32-bit picture given top row first, as B,G,R,A quadruples.
const std::uint8_t kTop[3][4] = {{0x10, 0x20, 0x30, 0}, {0x40, 0x50, 0x60, 0}, {1, 2, 3, 0}};
const std::uint8_t kBottom[3][4] = {{0xFF, 0, 0, 0}, {0, 0xFF, 0, 0}, {0, 0, 0xFF, 0}};

// Three pixels of four bytes make 12, already a multiple of four, so these rows need no padding.
void appendRow(base::Bytes& b, const std::uint8_t (&row)[3][4]) {
  for (const auto& px : row) b.insert(b.end(), px, px + 4);
}

// A conversion can give an error, no image, or a PNG. An error fails the test here; both it and no
// image return empty bytes, which decoded() then reports as undecodable.
base::Bytes png(std::span<const std::uint8_t> dib) {
  auto result = dibToPng(dib);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
  if (!result || !*result) return {};
  return **result;
}

RgbaImage decoded(std::span<const std::uint8_t> dib) {
  auto image = DecodePng(png(dib));
  EXPECT_TRUE(image.has_value());
  return image.value_or(RgbaImage{});
}

// The colour type follows 8 signature bytes, 4 of chunk length, 4 of chunk type, 8 of width and
// height and 1 of bit depth, hence offset 25. 0xFF is no valid colour type and marks data that is
// too short.
std::uint8_t pngColourType(const base::Bytes& png) { return png.size() > 25 ? png[25] : 0xFF; }

TEST(Dib, OnePixelWide24BitRowsArePaddedToFourBytes) {
  base::Bytes dib = header({.width = 1, .height = 2});
  append(dib, {0x01, 0x02, 0x03, 0x00});  // bottom row: B G R + padding
  append(dib, {0x04, 0x05, 0x06, 0x00});  // top row
  RgbaImage image = decoded(dib);
  ASSERT_EQ(image.width, 1u);
  ASSERT_EQ(image.height, 2u);
  // The row stored last comes out first, and each pixel turns from B, G, R into R, G, B with full
  // alpha.
  EXPECT_EQ(image.pixels, (base::Bytes{6, 5, 4, 255, 3, 2, 1, 255}));

  dib.pop_back();  // even the last row's padding byte is required
  auto result = dibToPng(dib);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "DIB data too short");
}

TEST(Dib, TopDownAndBottomUpGiveTheSamePng) {
  base::Bytes bottomUp = header({.width = 3, .height = 2, .bitCount = 32});
  appendRow(bottomUp, kBottom);
  appendRow(bottomUp, kTop);
  // The negative height says that the top row is stored first, so the rows are appended in the
  // opposite order.
  base::Bytes topDown = header({.width = 3, .height = -2, .bitCount = 32});
  appendRow(topDown, kTop);
  appendRow(topDown, kBottom);

  base::Bytes a = png(bottomUp);
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, png(topDown));
  RgbaImage image = decoded(topDown);
  EXPECT_EQ(image.pixels[0], 0x30);          // top-left red
  // One row of three 4-byte pixels is skipped to reach the bottom-left pixel, and blue is its
  // third byte.
  EXPECT_EQ(image.pixels[4 * 3 + 2], 0xFF);  // bottom-left blue
}

TEST(Dib, AllZeroAlphaIsOpaque) {
  base::Bytes dib = header({.width = 3, .height = 2, .bitCount = 32});
  appendRow(dib, kBottom);
  appendRow(dib, kTop);
  base::Bytes encoded = png(dib);
  // Colour type 2 is RGB without alpha; the decoder still fills in 255 for each pixel.
  EXPECT_EQ(pngColourType(encoded), 2) << "an opaque image is written without alpha";
  RgbaImage image = decoded(dib);
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) EXPECT_EQ(image.pixels[i], 255);
}

TEST(Dib, AlphaIsTakenAsPremultiplied) {
  base::Bytes dib = header({.width = 2, .height = 1, .bitCount = 32});
  append(dib, {0x40, 0x20, 0x80, 0x80});  // half-transparent, premultiplied
  append(dib, {0x00, 0x00, 0xFF, 0x01});  // colour above its alpha: saturates
  base::Bytes encoded = png(dib);
  EXPECT_EQ(pngColourType(encoded), 6);
  RgbaImage image = decoded(dib);
  // Each colour is multiplied by 255 and divided by alpha, rounding down: with alpha 128, red 128
  // gives 255, green 32 gives 63 and blue 64 gives 127. The second pixel's red, 255 over alpha 1,
  // is capped at 255.
  EXPECT_EQ(image.pixels, (base::Bytes{0xFF, 0x3F, 0x7F, 0x80, 0xFF, 0, 0, 0x01}));
}

TEST(Dib, UnsupportedBitDepthsAndCompressions) {
  struct Case {
    DibSpec spec;
    std::string message;
  } cases[] = {
      {{.bitCount = 16}, "unsupported bit depth: 16"},
      {{.bitCount = 8}, "unsupported bit depth: 8"},
      {{.bitCount = 0, .compression = 4}, "unsupported bit depth: 0"},  // JPEG inside
      {{.bitCount = 0, .compression = 5}, "unsupported bit depth: 0"},  // PNG inside
      {{.bitCount = 16, .compression = 1}, "unsupported bit depth: 16"},
      {{.bitCount = 24, .compression = 1}, "unsupported compression: 1"},
      {{.bitCount = 32, .compression = 2}, "unsupported compression: 2"},
  };
  // The depth is judged before the compression, so 16 bits with compression 1 reports the depth.
  // The 64 spare bytes keep a length error from answering in place of the expected one.
  for (const auto& c : cases) {
    base::Bytes dib = header(c.spec);
    dib.resize(dib.size() + 64);
    auto result = dibToPng(dib);
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(Dib, BitfieldsReadLikeBiRgb) {
  base::Bytes rgb = header({.width = 3, .height = 2, .bitCount = 32});
  appendRow(rgb, kBottom);
  appendRow(rgb, kTop);
  base::Bytes fields =
      header({.width = 3, .height = 2, .bitCount = 32, .compression = kBiBitfields});
  appendMasks(fields, 0x00FF0000, 0x0000FF00, 0x000000FF);
  appendRow(fields, kBottom);
  appendRow(fields, kTop);
  EXPECT_EQ(png(fields), png(rgb));

  // Other masks pick other bytes: here red and blue are swapped.
  base::Bytes swapped = header({.width = 3, .height = 2, .bitCount = 32, .compression = 3});
  appendMasks(swapped, 0x000000FF, 0x0000FF00, 0x00FF0000);
  appendRow(swapped, kBottom);
  appendRow(swapped, kTop);
  RgbaImage image = decoded(swapped);
  // The red mask now picks the lowest byte, so the top-left pixel, stored as 10 20 30, keeps that
  // order. With the usual masks its red would be 0x30.
  EXPECT_EQ((base::Bytes{image.pixels.begin(), image.pixels.begin() + 4}),
            (base::Bytes{0x10, 0x20, 0x30, 0xFF}));
}

TEST(Dib, BitfieldMasksMustBePresent) {
  base::Bytes dib = header({.width = 1, .height = 1, .bitCount = 32, .compression = 3});
  // The header and three masks need 40 + 12 = 52 bytes, so this is one short.
  dib.resize(51);
  auto result = dibToPng(dib);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "DIB data too short for bitfield masks");
}

// At 24 bits the pixels follow the header directly. Skipping 12 bytes for masks would leave this
// block without pixel data.
TEST(Dib, TwentyFourBitBitfieldsHaveNoMasks) {
  base::Bytes dib = header({.width = 1, .height = 1, .bitCount = 24, .compression = 3});
  append(dib, {0x01, 0x02, 0x03, 0x00});
  EXPECT_EQ(decoded(dib).pixels, (base::Bytes{3, 2, 1, 255}));
}

TEST(Dib, PaletteEntriesAreSkipped) {
  base::Bytes dib = header({.width = 1, .height = 1, .bitCount = 24, .clrUsed = 2});
  // Two palette entries of four bytes each lie between header and pixels; reading them as pixels
  // would give 9, 9, 9.
  append(dib, {9, 9, 9, 9, 9, 9, 9, 9});
  append(dib, {0x01, 0x02, 0x03, 0x00});
  EXPECT_EQ(decoded(dib).pixels, (base::Bytes{3, 2, 1, 255}));
}

// Fewer than 40 bytes, or none, is a successful result without an image and not an error.
TEST(Dib, ShortBlockHoldsNoImage) {
  base::Bytes dib = header({});
  dib.resize(39);
  auto result = dibToPng(dib);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  EXPECT_TRUE(dibToPng({}).value() == std::nullopt);
}

// These sizes do not fit 32-bit arithmetic: INT32_MIN has no positive counterpart, and 0xFFFFFFFF
// palette entries of four bytes wrap around. A wrapped size could look small enough to pass the
// length check.
TEST(Dib, HostileDimensionsAreRefusedWithoutReading) {
  struct Case {
    DibSpec spec;
    std::string message;
  } cases[] = {
      {{.width = 0x7FFFFFFF, .height = 0x7FFFFFFF}, "DIB data too short"},
      {{.width = 0x7FFFFFFF, .height = INT32_MIN, .bitCount = 32}, "DIB data too short"},
      {{.width = 1, .height = 1, .clrUsed = 0xFFFFFFFF}, "DIB data too short"},
      {{.width = -4, .height = 1}, "invalid image size: -4x1"},
      {{.width = 2, .height = 0}, "invalid image size: 2x0"},
  };
  for (const auto& c : cases) {
    base::Bytes dib = header(c.spec);
    // Sixteen bytes are enough for a 1x1 picture, so in the third case the palette count alone
    // makes the block too short.
    dib.resize(dib.size() + 16);
    auto result = dibToPng(dib);
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error().message(), c.message);
  }
  base::Bytes hugeHeader = header({});
  putU32(hugeHeader, 0, 0xFFFFFFFF);  // BiSize far past the block
  hugeHeader.resize(64);
  EXPECT_EQ(dibToPng(hugeHeader).error().message(), "DIB data too short");
}

TEST(Dib, WrittenImageIsA32BitBottomUpPremultipliedDib) {
  RgbaImage image{3, 2, {}};
  // Red is ten times the pixel's index, so the expected bytes below show which pixel they came
  // from.
  for (int i = 0; i < 6; ++i) append(image.pixels, {std::uint8_t(10 * i), 100, 200, 255});
  image.pixels[4 * 5 + 3] = 0x80;  // bottom-right pixel half transparent
  auto encoded = EncodePng(image);
  ASSERT_TRUE(encoded.has_value());
  auto dib = pngToDib(*encoded);
  ASSERT_TRUE(dib.has_value());
  // The 40-byte header plus 3 x 2 pixels of four bytes.
  ASSERT_EQ(dib->size(), 64u);

  auto h = parseBitmapInfoHeader(*dib).value();
  EXPECT_EQ(h.BiSize, 40u);
  EXPECT_EQ(h.BiWidth, 3);
  EXPECT_EQ(h.BiHeight, 2);
  EXPECT_EQ(h.BiPlanes, 1);
  EXPECT_EQ(h.BiBitCount, 32);
  EXPECT_EQ(h.BiCompression, 0u);
  EXPECT_EQ(h.BiSizeImage, 0u);
  // First row in the block is the picture's bottom row (pixels 3..5), as B, G, R, A.
  EXPECT_EQ((base::Bytes(dib->begin() + 40, dib->begin() + 44)), (base::Bytes{200, 100, 30, 255}));
  // Pixel 5, the half-transparent one: 200, 100 and 50 times 128/255 give 100, 50 and 25. Offset
  // 52 on the next line starts the second stored row, the picture's top, with pixel 0.
  EXPECT_EQ((base::Bytes(dib->begin() + 48, dib->begin() + 52)), (base::Bytes{100, 50, 25, 0x80}));
  EXPECT_EQ((base::Bytes(dib->begin() + 52, dib->begin() + 56)), (base::Bytes{200, 100, 0, 255}));

  // Reading the written block back gives the whole picture again: the opaque pixels exactly,
  // the half-transparent one as premultiplying there and back rounds it (50,100,200 gives
  // 25,50,100 and back 49,99,199).
  RgbaImage back = decoded(*dib);
  EXPECT_EQ(back.width, 3u);
  EXPECT_EQ(back.height, 2u);
  base::Bytes expected = image.pixels;
  expected[4 * 5 + 0] = 49, expected[4 * 5 + 1] = 99, expected[4 * 5 + 2] = 199;
  EXPECT_EQ(back.pixels, expected);
}

TEST(Dib, UndecodablePngIsRefused) {
  const base::Bytes junk = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
  auto dib = pngToDib(junk);
  ASSERT_FALSE(dib.has_value());
  // Only the prefix is fixed here; the rest of the message is left to the decoder.
  EXPECT_TRUE(dib.error().message().starts_with("decode PNG: ")) << dib.error().message();
}

TEST(Dib, BmpFileWithLargerHeaderIsRepacked) {
  // A BMP file with a 124-byte (V5) header that holds the masks, pixels at the file's offset.
  base::Bytes info = header({.width = 3, .height = 2, .bitCount = 32, .compression = 3});
  // header() wrote 40 as the size, so it is raised to 124. The masks appended next land at offset
  // 40, inside the larger header, and the resize fills the remainder with zeros.
  putU32(info, 0, 124);
  appendMasks(info, 0x00FF0000, 0x0000FF00, 0x000000FF);
  info.resize(124);
  base::Bytes file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The pixels start at 142, four bytes after the header ends. A reader that ignored this offset
  // would take the filler bytes 7, 7, 7, 7 for the first pixel.
  putU32(file, 10, 14 + 124 + 4);  // a gap before the pixels
  file.insert(file.end(), info.begin(), info.end());
  append(file, {7, 7, 7, 7});
  appendRow(file, kBottom);
  appendRow(file, kTop);

  auto dib = bmpFileToDib(file);
  ASSERT_TRUE(dib.has_value());
  base::Bytes plain = header({.width = 3, .height = 2, .bitCount = 32});
  appendRow(plain, kBottom);
  appendRow(plain, kTop);
  // Compared as PNGs, so the repacked block may differ in layout as long as the picture is the
  // same.
  EXPECT_EQ(png(*dib), png(plain));

  EXPECT_FALSE(bmpFileToDib(base::Bytes{'B', 'M', 1, 2}).has_value());
  // Sixty zero bytes have room for a 14-byte file header and a 40-byte bitmap header but lack the
  // "BM" signature.
  EXPECT_FALSE(bmpFileToDib(base::Bytes(60, 0)).has_value());
}

}  // namespace
}  // namespace brindlemoor::clipboard
