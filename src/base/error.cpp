/*
 * Builds error values whose causes hang in a shared, read-only chain, which `is` searches by
 * identity pointer, never by message.
 */
#include "base/error.h"

namespace brindlemoor::base {

Error::Error(std::string message) : message_(std::move(message)) {}

Error Error::sentinel(std::string message) {
  Error err(std::move(message));
  // The allocation's address is the identity; the 0 is never read.
  err.identity_ = std::make_shared<const int>(0);
  return err;
}

Error Error::withCause(std::string message, Error cause) {
  Error err(std::move(message));
  err.cause_ = std::make_shared<const Error>(std::move(cause));
  return err;
}

bool Error::is(const Error& sentinel) const {
  // Two null identities compare equal, so without this check ordinary errors would match each
  // other.
  if (!sentinel.identity_) return false;
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->identity_ == sentinel.identity_) return true;
  }
  return false;
}

Error wrap(std::string_view context, Error cause) {
  std::string message(context);
  message += ": ";
  // Copied before `cause` is moved from.
  message += cause.message();
  return Error::withCause(std::move(message), std::move(cause));
}

}  // namespace brindlemoor::base
