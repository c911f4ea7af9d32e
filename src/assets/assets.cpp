#include "assets/assets.h"

#include <algorithm>

namespace brindlemoor::assets {

std::span<const std::uint8_t> trayIcon() {
  auto files = builtInAssets();
  auto found = std::find_if(files.begin(), files.end(),
                            [](const base::EmbeddedFile& f) { return f.path == "/brindlemoor.ico"; });
  // The build refuses to embed a folder without the icon, so it is always there.
  return {reinterpret_cast<const std::uint8_t*>(found->bytes.data()), found->bytes.size()};
}

}  // namespace brindlemoor::assets
