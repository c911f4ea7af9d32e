/*
 * Trims the version constant, so " 2.0 " gives "2.0", and supplies a fallback for blank text.
 */
#include "launcher/version.h"

#include "base/text.h"

namespace brindlemoor::launcher {

std::string versionText(std::string_view constant) {
  std::string_view trimmed = base::trimSpace(constant);
  return trimmed.empty() ? std::string("1.0.0") : std::string(trimmed);
}

}  // namespace brindlemoor::launcher
