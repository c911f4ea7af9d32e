#pragma once
// Who may use the bridge. Every request must be addressed to the bound address by name (a Host
// of 127.0.0.1:<port> or localhost:<port>), which defeats DNS rebinding; every /api request must
// also come from no other origin than the bridge's own and carry the per-launch token, which no
// other program or web page can know. The one exception is the exchange of a single-use page
// code for that token (see opening_codes.h): it cannot carry the token it asks for, and is held
// to the Host and Origin checks alone.

#include <string>
#include <string_view>

#include "base/error.h"

namespace httplib {
struct Request;
}

namespace brindlemoor::bridge {

inline constexpr char kTokenHeader[] = "X-Brindlemoor-Token";

// A fresh 256-bit secret from the system's secure random source, as 64 lower-case hex digits:
// the session token, and each page code. `what` names it in an error.
base::Result<std::string> newSecret(std::string_view what);

class RequestGuard {
 public:
  // What a request must show, each level adding to the one before it.
  enum class Level {
    Host,    // a Host of the bound address: the page's files
    Origin,  // and no Origin but the bridge's own: the exchange of a page code
    Token,   // and the token: every other /api request
  };

  RequestGuard(int port, std::string token);

  // True when the request shows what `level` asks for.
  bool admits(const httplib::Request& request, Level level) const;

 private:
  bool hostAllowed(const httplib::Request& request) const;
  bool originAllowed(const httplib::Request& request) const;
  bool tokenMatches(const httplib::Request& request) const;

  std::string token_;
  std::string ipHost_, nameHost_;      // "127.0.0.1:<port>", "localhost:<port>"
  std::string ipOrigin_, nameOrigin_;  // the same with "http://" before them
};

}  // namespace brindlemoor::bridge
