#pragma once
// Who may use the bridge. Every request must be addressed to the bound address by name (a Host
// of 127.0.0.1:<port> or localhost:<port>), which defeats DNS rebinding; every /api request must
// also come from no other origin than the bridge's own and carry the per-launch token, which no
// other program or web page can know.

#include <string>
#include <string_view>

#include "base/error.h"

namespace httplib {
struct Request;
}

namespace brindlemoor::bridge {

inline constexpr char kTokenHeader[] = "X-Brindlemoor-Token";

// A fresh 256-bit token from the system's secure random source, as 64 lower-case hex digits.
base::Result<std::string> newToken();

class RequestGuard {
 public:
  RequestGuard(int port, std::string token);

  // True when the request may be served; `api` asks for the token and Origin checks as well.
  bool admits(const httplib::Request& request, bool api) const;

 private:
  bool hostAllowed(const httplib::Request& request) const;
  bool originAllowed(const httplib::Request& request) const;
  bool tokenMatches(const httplib::Request& request) const;

  std::string token_;
  std::string ipHost_, nameHost_;      // "127.0.0.1:<port>", "localhost:<port>"
  std::string ipOrigin_, nameOrigin_;  // the same with "http://" before them
};

}  // namespace brindlemoor::bridge
