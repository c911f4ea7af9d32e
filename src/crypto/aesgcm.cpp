/*
 * Seals and opens byte strings with AES-GCM, adding size checks and nonce handling around the
 * primitives layer. Sealing draws a fresh nonce through randomBytes and returns it beside the
 * ciphertext; opening needs the same key and that nonce, and splits the tag off before the
 * primitive checks it. No state is kept between calls, and failures come back as error results.
 */
#include "crypto/aesgcm.h"

#include "crypto/primitives.h"

namespace brindlemoor::crypto {
namespace {

bool validKeySize(size_t size) { return size == 16 || size == 24 || size == 32; }

base::Error invalidKeySize(size_t size) {
  return base::Error("crypto/aes: invalid key size " + std::to_string(size));
}

}  // namespace

base::Result<base::SecretBytes> randomBytes(size_t n) {
  base::SecretBytes out(n);
  if (auto filled = primitives::fillRandom(out); !filled) return base::fail(filled.error());
  return out;
}

base::Result<Sealed> aesGCMEncrypt(std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t> plaintext) {
  // The key is checked first, so no random bytes are drawn for a key that cannot be used.
  if (!validKeySize(key.size())) return base::fail(invalidKeySize(key.size()));
  auto nonce = randomBytes(kNonceSize);
  if (!nonce) return base::fail(nonce.error());

  Sealed out;
  out.nonce.assign(nonce->begin(), nonce->end());
  // A 100-byte plaintext gives 116 bytes: 100 of ciphertext, then 16 of tag.
  out.ciphertext.resize(plaintext.size() + kTagSize);
  std::span<std::uint8_t> sealed(out.ciphertext);
  auto status = primitives::aesGcmSeal(key, out.nonce, plaintext, sealed.first(plaintext.size()),
                                       sealed.last<kTagSize>());
  if (!status) return base::fail("aes-gcm encryption failed");
  return out;
}

base::Result<base::SecretBytes> aesGCMDecrypt(std::span<const std::uint8_t> key,
                                              std::span<const std::uint8_t> ciphertext,
                                              std::span<const std::uint8_t> nonce) {
  if (!validKeySize(key.size())) return base::fail(invalidKeySize(key.size()));
  if (nonce.size() != kNonceSize)
    return base::fail("crypto/cipher: incorrect nonce length given to GCM");
  // Keeps the subtraction below from wrapping; exactly 16 bytes is the sealed form of an empty
  // plaintext.
  if (ciphertext.size() < kTagSize) return base::fail("cipher: message authentication failed");

  const size_t bodySize = ciphertext.size() - kTagSize;
  base::SecretBytes plain(bodySize);
  auto status = primitives::aesGcmOpen(key, nonce, ciphertext.first(bodySize),
                                       ciphertext.last<kTagSize>(), plain);
  if (!status) {
    // Never hand out a plaintext that failed authentication; SecretBytes wipes it on release.
    return base::fail("cipher: message authentication failed");
  }
  return plain;
}

}  // namespace brindlemoor::crypto
