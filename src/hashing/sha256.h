#pragma once

#include <string>
#include <string_view>

namespace brindlemoor::hashing {

// The content hash of the program: SHA-256 of the bytes, as 64 lower-case hex digits.
std::string SHA256String(std::string_view content);

// Raw digest bytes as lower-case hexadecimal, two digits a byte.
std::string hexString(std::string_view bytes);

// The same digest as its 32 raw bytes (for encodings other than hex, such as base64).
std::string SHA256Bytes(std::string_view content);

}  // namespace brindlemoor::hashing
