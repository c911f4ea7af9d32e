#pragma once
// The credential store of the platform the program runs on: the Secret Service on Linux, the
// Credential Manager on Windows. Callers need not include any platform header.

#include <memory>

#include "platform/credential_store.h"

namespace brindlemoor::platform {

// Never null. Creating the store talks to nothing; every Read and Create connects afresh and is
// bounded in time, so a store that is missing or hangs shows up as a Failed read or an error.
std::unique_ptr<CredentialStore> NewSystemCredentialStore();

}  // namespace brindlemoor::platform
