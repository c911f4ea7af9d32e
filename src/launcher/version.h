#pragma once

#include <string>
#include <string_view>

namespace brindlemoor::launcher {

inline constexpr std::string_view kVersionConstant = "1.3.3";

// The version text: the constant trimmed of white space at both ends; empty becomes "1.0.0".
std::string versionText(std::string_view constant = kVersionConstant);

}  // namespace brindlemoor::launcher
