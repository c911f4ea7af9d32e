#pragma once
// The page's files as the build embeds them in the program (generated from the page's build
// output, or from a placeholder page when the page is not part of the source tree).

#include <span>

#include "base/embedded.h"

namespace brindlemoor::bridge {

using PageFile = base::EmbeddedFile;

// Every embedded file, sorted by path.
std::span<const PageFile> builtInPageFiles();

}  // namespace brindlemoor::bridge
