/*
 * Checks how the icon parser splits an ICO file into PNG images, first on the bundled tray icon
 * and then on small files built byte by byte. The broken files fail at successive stages: header,
 * directory, image range and PNG signature.
 */
#include <gtest/gtest.h>

#include "assets/assets.h"
#include "platform/ico.h"

namespace brindlemoor::platform {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Ico, TheTrayIconHoldsSixPngSizes) {
  auto images = parseIcoPngs(assets::trayIcon());
  ASSERT_TRUE(images) << images.error().message();
  std::vector<int> sizes;
  for (const auto& image : *images) sizes.push_back(image.Size);
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 128, 256}));
}

TEST(Ico, MalformedFilesAreRefused) {
  // The length is given because the text holds zero bytes, at which the plain constructor would
  // stop.
  std::string header("\0\0\1\0\1\0", 6);
  // One directory entry: 16x16, 8 bytes at offset 22.
  std::string entry("\x10\x10\0\0\1\0\x20\0\x08\0\0\0\x16\0\0\0", 16);
  const std::string png("\x89PNG\r\n\x1a\n", 8);
  struct Case {
    std::string file, error;
  };
  // The entry claims bytes 22 to 29. With four signature bytes the file ends after 26 bytes, while
  // BM...... fills all eight and fails only on the signature.
  const Case cases[] = {
      {"", "invalid icon file: no icon header"},
      {std::string("\0\0\2\0\1\0", 6), "invalid icon file: no icon header"},
      {header, "invalid icon file: truncated directory"},
      {header + entry + png.substr(0, 4), "invalid icon file: image 1 lies outside the file"},
      {header + entry + "BM......", "invalid icon file: image 1 is not a PNG"},
  };
  for (const auto& c : cases) {
    auto parsed = parseIcoPngs(bytes(c.file));
    ASSERT_FALSE(parsed) << c.error;
    EXPECT_EQ(parsed.error().message(), c.error);
  }
  // Nothing follows the signature, so the size of 16 comes from the directory entry.
  auto good = parseIcoPngs(bytes(header + entry + png));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->front().Size, 16);
}

}  // namespace
}  // namespace brindlemoor::platform
