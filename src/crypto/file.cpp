/*
 * Stores an encrypted payload in a file and reads it back, leaving the byte layout to the payload
 * codec and the disk work to the base helpers.
 */
#include "crypto/file.h"

#include "base/fileio.h"
#include "base/paths.h"
#include "crypto/payload_codec.h"

namespace brindlemoor::crypto {

base::Status SaveEncryptedPayloadFile(const std::filesystem::path& path,
                                      const EncryptedPayload& payload) {
  // Encoding comes before the write, so a payload that cannot be encoded leaves an existing file
  // untouched.
  auto encoded = encodeEncryptedPayload(payload);
  if (!encoded) return base::fail(encoded.error());
  return base::writeFileAtomic(path, *encoded, 0600);
}

base::Result<EncryptedPayload> ReadEncryptedPayloadFile(const std::filesystem::path& path) {
  auto data = base::readFile(path);
  if (!data) return base::fail(data.error());
  auto payload = decodeEncryptedPayload(*data);
  if (!payload) return base::fail(base::wrap("decode " + base::pathToUtf8(path), payload.error()));
  return payload;
}

}  // namespace brindlemoor::crypto
