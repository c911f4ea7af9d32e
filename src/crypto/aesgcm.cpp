#include "crypto/aesgcm.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace brindlemoor::crypto {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const EVP_CIPHER* cipherForKey(size_t keySize) {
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

base::Error invalidKeySize(size_t size) {
  return base::Error("crypto/aes: invalid key size " + std::to_string(size));
}

// EVP lengths are ints; larger buffers go through in pieces.
constexpr size_t kMaxChunk = 1 << 30;

using UpdateFn = int (*)(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int);

// Runs `update` over the whole input; returns the number of bytes written to `out`, or -1.
long long updateAll(EVP_CIPHER_CTX* ctx, UpdateFn update, std::uint8_t* out,
                    std::span<const std::uint8_t> in) {
  long long total = 0;
  do {
    size_t n = std::min(in.size(), kMaxChunk);
    int len = 0;
    if (update(ctx, out + total, &len, in.data(), static_cast<int>(n)) != 1) return -1;
    total += len;
    in = in.subspan(n);
  } while (!in.empty());
  return total;
}

}  // namespace

base::Result<base::SecretBytes> randomBytes(size_t n) {
  base::SecretBytes out(n);
  for (size_t done = 0; done < n;) {
    size_t chunk = std::min(n - done, kMaxChunk);
    if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
      return base::fail("reading random bytes failed");
    }
    done += chunk;
  }
  return out;
}

base::Result<Sealed> aesGCMEncrypt(std::span<const std::uint8_t> key,
                                   std::span<const std::uint8_t> plaintext) {
  const EVP_CIPHER* cipher = cipherForKey(key.size());
  if (cipher == nullptr) return base::fail(invalidKeySize(key.size()));
  auto nonce = randomBytes(kNonceSize);
  if (!nonce) return base::fail(nonce.error());

  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  Sealed out;
  out.nonce.assign(nonce->begin(), nonce->end());
  out.ciphertext.resize(plaintext.size() + kTagSize);
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), out.nonce.data()) == 1;
  long long total =
      ok ? updateAll(ctx.get(), EVP_EncryptUpdate, out.ciphertext.data(), plaintext) : -1;
  int len = 0;
  ok = total >= 0 && EVP_EncryptFinal_ex(ctx.get(), out.ciphertext.data() + total, &len) == 1;
  total += len;
  ok = ok && static_cast<size_t>(total) == plaintext.size() &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                           out.ciphertext.data() + total) == 1;
  if (!ok) return base::fail("aes-gcm encryption failed");
  return out;
}

base::Result<base::SecretBytes> aesGCMDecrypt(std::span<const std::uint8_t> key,
                                              std::span<const std::uint8_t> ciphertext,
                                              std::span<const std::uint8_t> nonce) {
  const EVP_CIPHER* cipher = cipherForKey(key.size());
  if (cipher == nullptr) return base::fail(invalidKeySize(key.size()));
  if (nonce.size() != kNonceSize)
    return base::fail("crypto/cipher: incorrect nonce length given to GCM");
  if (ciphertext.size() < kTagSize) return base::fail("cipher: message authentication failed");

  const size_t bodySize = ciphertext.size() - kTagSize;
  base::SecretBytes plain(bodySize);
  base::Bytes tag(ciphertext.end() - kTagSize, ciphertext.end());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), nonce.data()) == 1;
  long long len =
      ok ? updateAll(ctx.get(), EVP_DecryptUpdate, plain.data(), ciphertext.first(bodySize)) : -1;
  ok = len >= 0 && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1;
  int finalLen = 0;
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &finalLen) == 1;
  if (!ok) {
    // Never hand out a plaintext that failed authentication; SecretBytes wipes it on release.
    return base::fail("cipher: message authentication failed");
  }
  return plain;
}

}  // namespace brindlemoor::crypto
