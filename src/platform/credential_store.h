#pragma once
// The OS credential store: one secret text per (service, user) pair.

#include <string>
#include <string_view>

#include "base/error.h"

namespace brindlemoor::platform {

class CredentialStore {
 public:
  enum class ReadStatus { Found, NotFound, Locked, Failed };

  struct ReadResult {
    ReadStatus status = ReadStatus::Failed;
    std::string secret;     // set when Found
    base::Error error{""};  // set when Locked or Failed: the store's own message
  };

  virtual ~CredentialStore() = default;

  // Reads the entry. NotFound only when the store positively has no such entry; a store that
  // cannot tell (locked, unreachable) reports Locked or Failed, never NotFound.
  virtual ReadResult Read(std::string_view service, std::string_view user) = 0;
  // Creates the entry unless it exists by now: another process may have created it since this
  // one found none, and an existing entry is never replaced. Success means the entry exists,
  // holding `secret` or the other process's value; Read tells which.
  virtual base::Status Create(std::string_view service, std::string_view user,
                              std::string_view secret) = 0;
};

}  // namespace brindlemoor::platform
