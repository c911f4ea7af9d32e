#pragma once

#include <string>
#include <string_view>

namespace brindlemoor::hashing {

// The content hash of the program: SHA-256 of the bytes, as 64 lower-case hex digits.
std::string SHA256String(std::string_view content);

}  // namespace brindlemoor::hashing
