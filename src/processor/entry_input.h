#pragma once

#include <string>

namespace brindlemoor::processor {

// One captured item on its way to the vault.
struct EntryInput {
  std::string Content;  // the text exactly as captured, or the full path of an image file
  std::string Type;     // a content type; "image" for images
  std::string Title;    // empty for captures
  friend bool operator==(const EntryInput&, const EntryInput&) = default;
};

}  // namespace brindlemoor::processor
