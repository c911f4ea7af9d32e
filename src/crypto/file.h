#pragma once
// The .enc file: one EncryptedPayload as a fixed 96-byte type definition followed by one
// length-prefixed value message.

#include <filesystem>

#include "base/error.h"
#include "crypto/envelope.h"

namespace brindlemoor::crypto {

// Writes the whole file (temporary file + rename), permission 0600.
base::Status SaveEncryptedPayloadFile(const std::filesystem::path& path,
                                      const EncryptedPayload& payload);

// Reads and decodes a file; a file not in the layout is a decoding error, never an over-read.
base::Result<EncryptedPayload> ReadEncryptedPayloadFile(const std::filesystem::path& path);

}  // namespace brindlemoor::crypto
