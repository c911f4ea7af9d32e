#pragma once
// Errors are values: a lower-case message, an optional attached cause and an optional identity
// for sentinel errors that callers recognise through any number of wrappings.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace brindlemoor::base {

class Error {
 public:
  explicit Error(std::string message);

  // A sentinel: an error with an identity of its own. Copies share the identity, and `is`
  // recognises them through wrapping.
  static Error sentinel(std::string message);

  // An error with the given full message that keeps `cause` attached. Used where the cause's
  // message already stands inside `message` (formats that place the cause mid-text).
  static Error withCause(std::string message, Error cause);

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or a cause in its chain carries the identity of `sentinel`.
  bool is(const Error& sentinel) const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const int> identity_;
};

// "context: <cause message>", keeping the cause attached.
Error wrap(std::string_view context, Error cause);

inline bool is(const Error& err, const Error& sentinel) { return err.is(sentinel); }

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error err) { return std::unexpected<Error>(std::move(err)); }

}  // namespace brindlemoor::base
