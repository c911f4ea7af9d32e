#include "hashing/secret_hash.h"

#include "base/bytes.h"
#include "crypto/primitives.h"
#include "hashing/sha256.h"

namespace brindlemoor::hashing {
namespace {

namespace primitives = crypto::primitives;

// Names the purpose of the derived key; changing it would change every secret's hash.
constexpr std::string_view kLabel = "brindlemoor secret content hash v1";

// HKDF-SHA256 (RFC 5869) with no salt, for one block of output: PRK = HMAC(zeros, masterKey),
// key = HMAC(PRK, label || 0x01). Written on HMAC so that every platform derives the same key.
base::Result<base::SecretBytes> deriveKey(std::span<const std::uint8_t> masterKey) {
  const primitives::Sha256Digest zeroSalt{};
  auto prk = primitives::hmacSha256(zeroSalt, masterKey);
  if (!prk) return base::fail("deriving the secret hash key failed");
  base::SecretBytes info(kLabel.begin(), kLabel.end());
  info.push_back(0x01);
  auto okm = primitives::hmacSha256(*prk, info);
  base::secureZero(prk->data(), prk->size());
  if (!okm) return base::fail("deriving the secret hash key failed");
  base::SecretBytes derived(okm->begin(), okm->end());
  base::secureZero(okm->data(), okm->size());
  return derived;
}

}  // namespace

base::Result<std::string> SecretContentHash(std::span<const std::uint8_t> masterKey,
                                            std::string_view content) {
  if (masterKey.empty()) return base::fail("master key is empty");
  auto key = deriveKey(masterKey);
  if (!key) return base::fail(key.error());
  auto mac = primitives::hmacSha256(*key, base::asBytes(content));
  if (!mac) return base::fail("computing the secret hash failed");
  std::string hex = hexString(base::asText(*mac));
  base::secureZero(mac->data(), mac->size());
  return hex;
}

}  // namespace brindlemoor::hashing
