#pragma once
// The credential store on the freedesktop Secret Service (gnome-keyring, KWallet, ...), reached
// through libsecret. An entry is a generic password item in the default collection with the
// attributes service and username; its secret is the stored text.
//
// No call ever asks the service for a prompt (an unlock dialog nobody may see), and each Read or
// Write is cancelled when it takes longer than the timeout.

#include <chrono>

#include "platform/credential_store.h"

namespace brindlemoor::platform {

class SecretServiceStore : public CredentialStore {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

  explicit SecretServiceStore(std::chrono::milliseconds timeout = kDefaultTimeout);

  // Found: an unlocked matching item, its secret returned. Locked (message containing "secret
  // session is locked"): the only matching items are locked, or none matched while the default
  // collection is locked (a locked collection may hide the entry). NotFound: nothing matched and
  // the default collection is unlocked or absent. Failed: no service, a D-Bus error, a timeout.
  ReadResult Read(std::string_view service, std::string_view user) override;

  // Creates or replaces the item in the default collection. A locked collection fails with
  // "Cannot create an item in a locked collection" without asking to unlock it.
  base::Status Write(std::string_view service, std::string_view user,
                     std::string_view secret) override;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace brindlemoor::platform
