#pragma once
// Standard Base64 (RFC 4648 alphabet, with padding).

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"

namespace brindlemoor::base {

std::string base64Encode(std::string_view bytes);
// Strict decoding: padding required, no white space; empty on malformed input.
std::optional<std::string> base64Decode(std::string_view text);
// The same decoding, failing with "illegal base64 data at input byte N", where N is the offset of
// the offending character (of the incomplete last group when the text ends early).
Result<std::string> base64DecodeChecked(std::string_view text);
// Decoding of key material that other tools may have stored as well: CR and LF are skipped
// wherever they stand (some tools wrap the text or end it with a line break); any other
// departure fails as in base64DecodeChecked, N counting every character of `text`. The bytes
// live in a buffer that wipes itself, so nothing decoded outlives a failure or the result.
Result<SecretBytes> base64DecodeSecret(std::string_view text);

}  // namespace brindlemoor::base
