#pragma once
// Who a process runs as, and kernel objects that only that user may open: the user SID of a
// process's token, whether another process runs as the same user, and security attributes whose
// access list grants the current user alone (no built-in group, not even the administrators).

#include <windows.h>

#include <vector>

#include "base/error.h"

namespace brindlemoor::platform::win32 {

// A SID held in a buffer of its own.
using Sid = std::vector<unsigned char>;

// The user SID of `process`'s token; the process handle needs query access.
base::Result<Sid> processUser(HANDLE process);

// Succeeds when process `pid` runs as the same user as this one; fails saying why not, or why
// it could not be told (the process cannot be opened, say).
base::Status sameUserAs(unsigned long pid);

// Security attributes for a kernel object that only the current user may open, with every right.
class OwnerOnlySecurity {
 public:
  static base::Result<OwnerOnlySecurity> ForCurrentUser();

  // Points into this object: valid while it lives and stays where it is.
  SECURITY_ATTRIBUTES* attributes();

 private:
  Sid user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace brindlemoor::platform::win32
