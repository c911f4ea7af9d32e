#pragma once
// The few cryptographic primitives the program is built on, behind one interface so that each
// platform can supply them from its own library: OpenSSL on Linux, Windows CNG (BCrypt) on
// Windows. Both back ends must give identical results for identical inputs; the unit tests check
// each against the same published vectors.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.h"

namespace brindlemoor::crypto::primitives {

inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

// Fills `out` from the operating system's secure random source.
base::Status fillRandom(std::span<std::uint8_t> out);

Sha256Digest sha256(std::span<const std::uint8_t> data);
base::Result<Sha256Digest> hmacSha256(std::span<const std::uint8_t> key,
                                      std::span<const std::uint8_t> data);

// AES-GCM with no additional data; the key's length (16, 24 or 32 bytes) picks the variant and
// has been checked by the caller, `nonce` is kGcmNonceSize bytes. Seal writes plaintext.size()
// bytes to `ciphertext` and the tag to `tag`. Open writes ciphertext.size() bytes to `plaintext`
// and fails when the tag does not authenticate; the caller then discards what was written.
base::Status aesGcmSeal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                        std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> ciphertext,
                        std::span<std::uint8_t, kGcmTagSize> tag);
base::Status aesGcmOpen(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                        std::span<const std::uint8_t> ciphertext,
                        std::span<const std::uint8_t, kGcmTagSize> tag,
                        std::span<std::uint8_t> plaintext);

// Equal length and content, in time that depends on the length only.
bool equalConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace brindlemoor::crypto::primitives
