#pragma once
// The byte layout of an .enc file, without any file I/O: a fixed 96-byte type definition
// (message 1) followed by one length-prefixed value message (message 2). Both messages use the
// same self-describing record encoding: unsigned integers in one byte below 128, otherwise a
// byte holding the negated count of big-endian bytes that follow; signed integers zig-zagged
// into unsigned ones; record fields introduced by the difference of their field numbers.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "crypto/envelope.h"

namespace brindlemoor::crypto {

// Each message of the file must stay below this many bytes.
inline constexpr std::uint64_t kMaxPayloadMessageSize = std::uint64_t{1} << 30;

// The 96 bytes of message 1, the same in every file.
std::string_view payloadTypeDefinition();

// Message 1 followed by message 2 for `payload`. Empty fields are left out of the value. Fails
// only when the value message would reach kMaxPayloadMessageSize.
base::Result<std::string> encodeEncryptedPayload(const EncryptedPayload& payload);

// Decodes a whole file's bytes. Lengths are checked against the data before any byte is read,
// so truncated, oversized or malformed input is an error ("invalid encrypted payload: ..."),
// never an over-read. Fields absent from the value read as empty; fields are not length-checked.
base::Result<EncryptedPayload> decodeEncryptedPayload(std::string_view data);

}  // namespace brindlemoor::crypto
