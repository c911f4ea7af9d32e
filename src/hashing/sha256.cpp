/*
 * Computes SHA-256 through the platform's primitives and returns it raw or as hex text.
 */
#include "hashing/sha256.h"

#include "base/bytes.h"
#include "crypto/primitives.h"

namespace brindlemoor::hashing {

std::string SHA256Bytes(std::string_view content) {
  auto digest = crypto::primitives::sha256(base::asBytes(content));
  return std::string(base::asText(digest));
}

std::string hexString(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  // Reading bytes as unsigned keeps both table indexes within 0 to 15: 0xA7 splits into 10 and 7,
  // giving "a7".
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string SHA256String(std::string_view content) { return hexString(SHA256Bytes(content)); }

}  // namespace brindlemoor::hashing
