/*
 * Admits a request by comparing its headers exactly with strings built once from the port and the
 * token. The checks of a level run in the order Host, Origin, token and end at the first that
 * fails, so the token is compared only for a request that passed the other two.
 */
#include "bridge/request_guard.h"

#include <fmt/format.h>
#include <httplib.h>

#include <optional>

#include "base/bytes.h"
#include "crypto/aesgcm.h"
#include "crypto/primitives.h"
#include "hashing/sha256.h"

namespace brindlemoor::bridge {

namespace {

constexpr size_t kSecretBytes = 32;

// The one value of a header that must appear exactly once; nothing when it is absent or repeated.
std::optional<std::string> singleHeader(const httplib::Request& request, const char* name) {
  if (request.get_header_value_count(name) != 1) return std::nullopt;
  return request.get_header_value(name);
}

}  // namespace

base::Result<std::string> newSecret(std::string_view what) {
  // A failing random source becomes an error such as "making the bridge token"; no weaker value
  // takes its place.
  auto bytes = crypto::randomBytes(kSecretBytes);
  if (!bytes) return base::fail(base::wrap(fmt::format("making {}", what), bytes.error()));
  return hashing::hexString(base::asText(*bytes));
}

RequestGuard::RequestGuard(int port, std::string token)
    : token_(std::move(token)),
      ipHost_("127.0.0.1:" + std::to_string(port)),
      nameHost_("localhost:" + std::to_string(port)),
      ipOrigin_("http://" + ipHost_),
      nameOrigin_("http://" + nameHost_) {}

bool RequestGuard::admits(const httplib::Request& request, Level level) const {
  switch (level) {
    case Level::Host:
      return hostAllowed(request);
    case Level::Origin:
      return hostAllowed(request) && originAllowed(request);
    case Level::Token:
      return hostAllowed(request) && originAllowed(request) && tokenMatches(request);
  }
  // Reached only by a value outside the enumerators, which is refused.
  return false;
}

bool RequestGuard::hostAllowed(const httplib::Request& request) const {
  auto host = singleHeader(request, "Host");
  // The port is part of the match, so a bare "localhost" fails.
  return host && (*host == ipHost_ || *host == nameHost_);
}

bool RequestGuard::originAllowed(const httplib::Request& request) const {
  size_t count = request.get_header_value_count("Origin");
  if (count == 0) return true;  // same-origin GETs and non-browser clients send none
  // A repeated Origin gets here with a count of two, yields nothing and is refused, as is the
  // literal "null".
  auto origin = singleHeader(request, "Origin");
  return origin && (*origin == ipOrigin_ || *origin == nameOrigin_);
}

bool RequestGuard::tokenMatches(const httplib::Request& request) const {
  auto sent = singleHeader(request, kTokenHeader);
  // The length is no secret; the content is compared in constant time.
  return sent && sent->size() == token_.size() &&
         crypto::primitives::equalConstantTime(base::asBytes(*sent), base::asBytes(token_));
}

}  // namespace brindlemoor::bridge
