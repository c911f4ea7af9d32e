#pragma once
// AES-GCM with a 12-byte random nonce, a 16-byte tag appended to the ciphertext and no
// additional data; the key length (16, 24 or 32 bytes) selects AES-128, -192 or -256.

#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/error.h"

namespace brindlemoor::crypto {

inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;

struct Sealed {
  base::Bytes ciphertext;  // with the tag appended
  base::Bytes nonce;
};

base::Result<Sealed> aesGCMEncrypt(std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t> plaintext);
base::Result<base::SecretBytes> aesGCMDecrypt(std::span<const std::uint8_t> key,
                                              std::span<const std::uint8_t> ciphertext,
                                              std::span<const std::uint8_t> nonce);

// n bytes from the operating system's secure random source.
base::Result<base::SecretBytes> randomBytes(size_t n);

}  // namespace brindlemoor::crypto
