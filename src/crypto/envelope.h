#pragma once
// Envelope encryption: each item is sealed with AES-256-GCM under a fresh random data key, and
// the data key is sealed under the 32-byte master key. Nothing here logs or keeps state.

#include <cstdint>
#include <span>
#include <string>

#include "base/bytes.h"
#include "base/error.h"

namespace brindlemoor::crypto {

// The four outputs of one envelope encryption, in their stored order.
struct EncryptedPayload {
  base::Bytes EncryptedData;     // item ciphertext with the 16-byte tag appended
  base::Bytes EncryptedDataKey;  // wrapped data key with tag: 48 bytes
  base::Bytes DataNonce;         // 12 bytes
  base::Bytes KeyNonce;          // 12 bytes
  friend bool operator==(const EncryptedPayload&, const EncryptedPayload&) = default;
};

// Fails with "master key must be 32 bytes" before drawing any random bytes when the key has
// another length. The data key is wiped on every way out.
base::Result<EncryptedPayload> EncryptWithEnvelope(std::span<const std::uint8_t> masterKey,
                                                   std::span<const std::uint8_t> plaintext);

// Fails with "master key must be 32 bytes", or with an authentication error when any field or
// the master key is wrong; the returned plaintext wipes itself when released.
base::Result<base::SecretBytes> DecryptWithEnvelope(std::span<const std::uint8_t> masterKey,
                                                    const EncryptedPayload& payload);

// Overwrites every byte with zero in a way the optimiser keeps.
void ZeroBytes(std::span<std::uint8_t> buffer);
// The same for the characters of a string that held plaintext; its size is kept.
void ZeroBytes(std::string& text);

}  // namespace brindlemoor::crypto
