/*
 * Mints random page codes and redeems each at most once. Both methods share a short queue under
 * one mutex, so two simultaneous redemptions of a code cannot both succeed.
 */
#include "bridge/opening_codes.h"

#include <fmt/format.h>

#include "base/bytes.h"
#include "bridge/request_guard.h"
#include "crypto/primitives.h"

namespace brindlemoor::bridge {

OpeningCodes::OpeningCodes(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

base::Result<std::string> OpeningCodes::Mint() {
  auto code = newSecret("a page code");
  if (!code) return code;
  std::lock_guard lock(mu_);
  // Dropping the oldest before the push keeps the bound: the 17th code pushes out the first, even
  // if that one is unspent.
  if (minted_.size() == kKeptCodes) minted_.pop_front();
  minted_.push_back({*code, clock_(), false});
  return code;
}

base::Status OpeningCodes::Redeem(std::string_view code) {
  std::lock_guard lock(mu_);
  Minted* found = nullptr;
  for (Minted& minted : minted_) {
    // Every kept code is compared, each in constant time: how long a refusal takes tells
    // nothing about how close a guess came.
    if (minted.code.size() == code.size() &&
        crypto::primitives::equalConstantTime(base::asBytes(minted.code), base::asBytes(code))) {
      found = &minted;
    }
  }
  if (found == nullptr) return base::fail("the page code is not one this program made");
  // Checked before the age, so a spent code is reported as used even after it has expired.
  if (found->spent) return base::fail("the page code was used already");
  // A code exactly 30 seconds old is already refused.
  if (clock_() - found->at >= kCodeLifetime) {
    return base::fail(
        fmt::format("the page code has expired: it works for {} seconds", kCodeLifetime.count()));
  }
  found->spent = true;
  return {};
}

}  // namespace brindlemoor::bridge
