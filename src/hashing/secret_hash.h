#pragma once
// The content hash of secret entries. A plain SHA-256 of a short secret (a PIN, a dictionary
// password) is reversed by trying guesses, and entry ids, which begin with the hash, reach the
// log and the page; so a secret's hash is keyed by the master key, and only the holder of that
// key can test a guess. Equal texts under one master key still hash alike, which keeps duplicate
// detection working within a vault.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brindlemoor::hashing {

// HMAC-SHA256 of the text's bytes under a key derived from the master key (HKDF-SHA256 with a
// fixed label, so the master key itself never keys anything but the envelopes), as 64 lower-case
// hex digits like SHA256String. The derived key is wiped before returning. Fails for an empty
// master key.
base::Result<std::string> SecretContentHash(std::span<const std::uint8_t> masterKey,
                                            std::string_view content);

}  // namespace brindlemoor::hashing
