#include "base/paths.h"

#ifdef _WIN32
#include "base/utf8.h"
#endif

namespace brindlemoor::base {

// Windows paths are UTF-16. The conversions go through the program's own UTF-16 functions rather
// than the standard library's char8_t ones, which throw on bad input; everywhere else a char8_t
// path is its bytes as they are.
std::filesystem::path pathFromUtf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(toWide(text));
#else
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#endif
}

std::string pathToUtf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return fromWide(path.native());
#else
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#endif
}

}  // namespace brindlemoor::base
