#include "hashing/secret_hash.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <memory>

#include "base/bytes.h"
#include "hashing/sha256.h"

namespace brindlemoor::hashing {
namespace {

// Names the purpose of the derived key; changing it would change every secret's hash.
constexpr std::string_view kLabel = "brindlemoor secret content hash v1";
constexpr size_t kDerivedKeySize = 32;

struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

base::Result<base::SecretBytes> deriveKey(std::span<const std::uint8_t> masterKey) {
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) return base::fail("hkdf is not available");
  std::unique_ptr<EVP_KDF_CTX, KdfFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return base::fail("hkdf is not available");
  std::string digest = "SHA256";
  std::string label(kLabel);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0),
      OSSL_PARAM_construct_octet_string(
          OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(masterKey.data()), masterKey.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, label.data(), label.size()),
      OSSL_PARAM_construct_end()};
  base::SecretBytes derived(kDerivedKeySize);
  if (EVP_KDF_derive(ctx.get(), derived.data(), derived.size(), params) != 1) {
    return base::fail("deriving the secret hash key failed");
  }
  return derived;
}

}  // namespace

base::Result<std::string> SecretContentHash(std::span<const std::uint8_t> masterKey,
                                            std::string_view content) {
  if (masterKey.empty()) return base::fail("master key is empty");
  auto key = deriveKey(masterKey);
  if (!key) return base::fail(key.error());
  base::SecretBytes mac(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(content.data());
  if (HMAC(EVP_sha256(), key->data(), static_cast<int>(key->size()), data, content.size(),
           mac.data(), &length) == nullptr) {
    return base::fail("computing the secret hash failed");
  }
  return hexString(base::asText(std::span(mac.data(), length)));
}

}  // namespace brindlemoor::hashing
