// The cryptographic primitives on OpenSSL 3 (EVP, HMAC, RAND_bytes).
#include "crypto/primitives.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>

namespace brindlemoor::crypto::primitives {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Selects the cipher by key length in bytes. The null result for other lengths is turned into an
// ordinary failure by aesGcmSeal and aesGcmOpen.
const EVP_CIPHER* gcmForKey(std::size_t keySize) {
  switch (keySize) {
    case 16:
      return EVP_aes_128_gcm();
    case 24:
      return EVP_aes_192_gcm();
    case 32:
      return EVP_aes_256_gcm();
    default:
      return nullptr;
  }
}

// OpenSSL's lengths are ints; larger buffers go through in pieces.
constexpr std::size_t kMaxChunk = 1 << 30;

using UpdateFn = int (*)(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int);

// Runs `update` over the whole input; the number of bytes written to `out`, or -1.
long long updateAll(EVP_CIPHER_CTX* ctx, UpdateFn update, std::uint8_t* out,
                    std::span<const std::uint8_t> in) {
  // Doubles as the write offset into `out`, which works across pieces because GCM writes as many
  // bytes as it reads.
  long long total = 0;
  // The body runs at least once, so an empty input makes one update call of length 0 and returns
  // 0, not the failure value.
  do {
    std::size_t n = std::min(in.size(), kMaxChunk);
    int len = 0;
    if (update(ctx, out + total, &len, in.data(), static_cast<int>(n)) != 1) return -1;
    total += len;
    in = in.subspan(n);
  } while (!in.empty());
  return total;
}

}  // namespace

base::Status fillRandom(std::span<std::uint8_t> out) {
  for (std::size_t done = 0; done < out.size();) {
    std::size_t chunk = std::min(out.size() - done, kMaxChunk);
    // RAND_bytes reports failure as 0 or -1, so only 1 is accepted. On failure the buffer may be
    // partly filled and must not be used.
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
      return base::fail("reading random bytes failed");
    }
    done += chunk;
  }
  return {};
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  Sha256Digest digest;
  ::SHA256(data.data(), data.size(), digest.data());
  return digest;
}

base::Result<Sha256Digest> hmacSha256(std::span<const std::uint8_t> key,
                                      std::span<const std::uint8_t> data) {
  Sha256Digest mac;
  unsigned int length = 0;
  // A null return means failure; the written length must also equal the 32 bytes of the digest.
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
           mac.data(), &length) == nullptr ||
      length != mac.size()) {
    return base::fail("computing hmac-sha256 failed");
  }
  return mac;
}

// Each step runs only if the ones before it succeeded, and any failure ends in the single error
// below. The nonce's length is not passed on, so OpenSSL's GCM default of 12 bytes applies and the
// caller must supply that many.
base::Status aesGcmSeal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                        std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> ciphertext,
                        std::span<std::uint8_t, kGcmTagSize> tag) {
  const EVP_CIPHER* cipher = gcmForKey(key.size());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  bool ok = cipher != nullptr && ctx && ciphertext.size() == plaintext.size() &&
            EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), nonce.data()) == 1;
  long long total = ok ? updateAll(ctx.get(), EVP_EncryptUpdate, ciphertext.data(), plaintext) : -1;
  int len = 0;
  ok = total >= 0 && EVP_EncryptFinal_ex(ctx.get(), ciphertext.data() + total, &len) == 1;
  total += len;
  // The tag can be fetched only after the final call, which completes it. For GCM that call adds
  // no output, so the total must equal the plaintext's length.
  ok = ok && static_cast<std::size_t>(total) == plaintext.size() &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, tag.data()) == 1;
  if (!ok) return base::fail("aes-gcm encryption failed");
  return {};
}

base::Status aesGcmOpen(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                        std::span<const std::uint8_t> ciphertext,
                        std::span<const std::uint8_t, kGcmTagSize> tag,
                        std::span<std::uint8_t> plaintext) {
  const EVP_CIPHER* cipher = gcmForKey(key.size());
  // The control call takes a non-const pointer, so the tag is copied to a local array.
  std::array<std::uint8_t, kGcmTagSize> expected;
  std::copy(tag.begin(), tag.end(), expected.begin());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  bool ok = cipher != nullptr && ctx && plaintext.size() == ciphertext.size() &&
            EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), nonce.data()) == 1;
  long long len = ok ? updateAll(ctx.get(), EVP_DecryptUpdate, plaintext.data(), ciphertext) : -1;
  // The expected tag has to be in place before the final call, which compares against it.
  ok = len >= 0 &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, expected.data()) == 1;
  int finalLen = 0;
  // This is the authentication check. The decrypted bytes are already in `plaintext` by now, so a
  // caller must discard them when this function fails.
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + len, &finalLen) == 1;
  if (!ok) return base::fail("cipher: message authentication failed");
  return {};
}

bool equalConstantTime(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // The lengths are compared first because CRYPTO_memcmp reads a.size() bytes from both buffers.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace brindlemoor::crypto::primitives
