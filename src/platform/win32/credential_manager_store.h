#pragma once
// The credential store on the Windows Credential Manager: one generic credential per entry,
// target name "<service>:<user>", user name <user>, persisted for the local machine, its blob
// the stored text as single-byte characters.

#include "platform/credential_store.h"

namespace brindlemoor::platform {

class CredentialManagerStore : public CredentialStore {
 public:
  // Found with the blob's text; NotFound only for ERROR_NOT_FOUND; Failed for any other error.
  ReadResult Read(std::string_view service, std::string_view user) override;
  // CredWriteW writes the credential unless CredReadW finds it first.
  base::Status Create(std::string_view service, std::string_view user,
                      std::string_view secret) override;
};

}  // namespace brindlemoor::platform
