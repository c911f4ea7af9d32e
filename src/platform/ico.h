#pragma once
// Reading an ICO file whose images are stored as PNG (the form of the program's tray icon).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace brindlemoor::platform {

struct IcoImage {
  int Size = 0;     // width in pixels (256 where the directory says 0)
  std::string Png;  // the PNG file's bytes
};

// The PNG images of an ICO file in directory order. Fails on a malformed file or an image that
// is not a PNG (bitmap images inside an ICO are not used by the program).
base::Result<std::vector<IcoImage>> parseIcoPngs(std::span<const std::uint8_t> ico);

}  // namespace brindlemoor::platform
