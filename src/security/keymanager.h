#pragma once
// The master key manager: holds the 32-byte master key loaded from (or created in) the OS
// credential store. Locked means it holds no key.

#include <cstdint>
#include <shared_mutex>
#include <span>

#include "base/bytes.h"
#include "base/error.h"

namespace brindlemoor::platform {
class CredentialStore;
}

namespace brindlemoor::security {

// "secret session is locked", recognised by identity through wrapping.
const base::Error& ErrLocked();

// True when a credential-store error means the store itself is locked: its message contains
// "secret session is locked" or "failed to unlock correct collection".
bool isLockedError(const base::Error& err);

class MasterKeyManager {
 public:
  // `store` may be null (no credential store on this platform); it must outlive the manager.
  explicit MasterKeyManager(platform::CredentialStore* store = nullptr);
  MasterKeyManager(const MasterKeyManager&) = delete;
  MasterKeyManager& operator=(const MasterKeyManager&) = delete;

  // Loads the key from the credential store, or creates and saves one when the store reports
  // that no entry exists. An entry that exists but cannot be read or decoded is never
  // overwritten; the manager then stays locked. Runs before other threads use the manager.
  base::Status EnsureFromKeyring();
  // A fresh copy of the key, or ErrLocked.
  base::Result<base::SecretBytes> GetUnlockedKey() const;
  // Stores a copy; an empty key locks the manager.
  void SetUnlockedKey(std::span<const std::uint8_t> key);
  // Wipes the key and locks the manager.
  void Lock();

 private:
  friend class MasterKeyManagerTestPeer;  // lets tests inspect the wiped buffer

  platform::CredentialStore* store_;
  mutable std::shared_mutex mu_;
  base::SecretBytes key_;
};

}  // namespace brindlemoor::security
