#pragma once
// A file built into the program by the build (see cmake/embed_files.cmake).

#include <string_view>

namespace brindlemoor::base {

struct EmbeddedFile {
  std::string_view path;   // from the embedded folder's root, with a leading '/': "/index.html"
  std::string_view bytes;  // static storage
};

}  // namespace brindlemoor::base
