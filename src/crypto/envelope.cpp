/*
 * Encrypts an item under a one-time data key and wraps that key under the master key, so the
 * master key never touches item data directly. Decryption runs the two steps in reverse: the data
 * key must be unwrapped before the item can be opened. Both directions check the master key's
 * length first and stop at the first failure.
 */
#include "crypto/envelope.h"

#include "crypto/aesgcm.h"

namespace brindlemoor::crypto {
namespace {

constexpr size_t kMasterKeySize = 32;
constexpr size_t kDataKeySize = 32;

base::Error masterKeySizeError() { return base::Error("master key must be 32 bytes"); }

}  // namespace

void ZeroBytes(std::span<std::uint8_t> buffer) { base::secureZero(buffer.data(), buffer.size()); }

void ZeroBytes(std::string& text) { base::secureZero(text.data(), text.size()); }

base::Result<EncryptedPayload> EncryptWithEnvelope(std::span<const std::uint8_t> masterKey,
                                                   std::span<const std::uint8_t> plaintext) {
  if (masterKey.size() != kMasterKeySize) return base::fail(masterKeySizeError());
  auto dataKey = randomBytes(kDataKeySize);  // SecretBytes: wiped on every way out
  if (!dataKey) return base::fail(dataKey.error());

  auto data = aesGCMEncrypt(*dataKey, plaintext);
  if (!data) return base::fail(data.error());
  // Wrapping draws a second nonce of its own, and turns the 32-byte key into 48 bytes.
  auto wrapped = aesGCMEncrypt(masterKey, *dataKey);
  if (!wrapped) return base::fail(wrapped.error());
  // The values are matched by position, so their order must follow the struct's: data, wrapped
  // key, data nonce, key nonce.
  return EncryptedPayload{std::move(data->ciphertext), std::move(wrapped->ciphertext),
                          std::move(data->nonce), std::move(wrapped->nonce)};
}

base::Result<base::SecretBytes> DecryptWithEnvelope(std::span<const std::uint8_t> masterKey,
                                                    const EncryptedPayload& payload) {
  if (masterKey.size() != kMasterKeySize) return base::fail(masterKeySizeError());
  auto dataKey = aesGCMDecrypt(masterKey, payload.EncryptedDataKey, payload.KeyNonce);
  if (!dataKey) return base::fail(dataKey.error());
  return aesGCMDecrypt(*dataKey, payload.EncryptedData, payload.DataNonce);
}

}  // namespace brindlemoor::crypto
