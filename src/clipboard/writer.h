#pragma once
// The program's own clipboard writes, as the paste actions and the tray use them.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"

namespace brindlemoor::clipboard {

class ClipboardWriter {
 public:
  virtual ~ClipboardWriter() = default;
  // Puts `text` on the clipboard; the change this causes is not captured again.
  virtual base::Status WriteText(std::string_view text) = 0;
  // Puts the PNG image on the clipboard; the change this causes is not captured again.
  virtual base::Status WriteImage(std::span<const std::uint8_t> png) = 0;
};

}  // namespace brindlemoor::clipboard
