// Feeds arbitrary bytes to the .enc payload decoder. Whatever it accepts must encode back to
// bytes it decodes to the same payload.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crypto/payload_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brindlemoor::crypto;
  auto decoded =
      decodeEncryptedPayload(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded) return 0;
  auto encoded = encodeEncryptedPayload(*decoded);
  if (!encoded) std::abort();
  auto again = decodeEncryptedPayload(*encoded);
  if (!again || !(*again == *decoded)) std::abort();
  return 0;
}
