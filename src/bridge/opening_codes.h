#pragma once
// Single-use codes that open the page without the session token. A window that starts its page
// in another process (a browser given the address on its command line) would show the token to
// every process of the user, to any record of process starts, and to the browser's history.
// It is given a code instead: random, as long as the token, good for one exchange within
// kCodeLifetime of its making. The page trades it for the token at once (POST /api/session) and
// keeps the token in memory; whoever reads the code later holds a spent one.
//
// A wrong, spent or expired code is refused with an error that says which. The last kKeptCodes
// codes are remembered, spent ones included, so that each refusal can say why; an older one
// counts as not known. Thread-safe.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brindlemoor::bridge {

inline constexpr std::chrono::seconds kCodeLifetime{30};
inline constexpr std::size_t kKeptCodes = 16;

class OpeningCodes {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `clock` tells the time codes are made and redeemed at; the steady clock when null.
  explicit OpeningCodes(Clock clock = nullptr);

  // A fresh code, 64 lower-case hex digits from the system's secure random source.
  base::Result<std::string> Mint();

  // Spends `code`: succeeds once for a code made here less than kCodeLifetime ago; fails,
  // saying why, for a code not made here, one spent already and one past its time.
  base::Status Redeem(std::string_view code);

 private:
  struct Minted {
    std::string code;
    std::chrono::steady_clock::time_point at;
    bool spent = false;
  };

  const Clock clock_;
  std::mutex mu_;
  std::deque<Minted> minted_;  // oldest first, at most kKeptCodes
};

}  // namespace brindlemoor::bridge
