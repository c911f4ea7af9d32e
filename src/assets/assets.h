#pragma once
// The program's own artwork, built into it.

#include <cstdint>
#include <span>

#include "base/embedded.h"

namespace brindlemoor::assets {

// Every embedded asset, sorted by path.
std::span<const base::EmbeddedFile> builtInAssets();

// The tray icon: an ICO file with PNG images of 16, 32, 48, 64, 128 and 256 pixels.
std::span<const std::uint8_t> trayIcon();

}  // namespace brindlemoor::assets
