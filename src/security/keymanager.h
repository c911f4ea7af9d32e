#pragma once
// The master key manager: holds the 32-byte master key loaded from (or created in) the OS
// credential store. Locked means it holds no key.

#include <cstdint>
#include <shared_mutex>
#include <span>

#include "base/bytes.h"
#include "base/error.h"
#include "platform/credential_store.h"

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
  // that no entry exists; after saving, the key is read back and the store's value is used, so
  // processes that start together end up with the one key that the store kept. The value is
  // standard Base64, line breaks allowed. An entry that exists but cannot be read or decoded is
  // never overwritten; the manager then stays locked. Runs before other threads use the manager.
  base::Status EnsureFromKeyring();
  // A fresh copy of the key, or ErrLocked.
  base::Result<base::SecretBytes> GetUnlockedKey() const;
  // Stores a copy; an empty key locks the manager.
  void SetUnlockedKey(std::span<const std::uint8_t> key);
  // Wipes the key and locks the manager.
  void Lock();

 private:
  friend class MasterKeyManagerTestPeer;  // lets tests inspect the wiped buffer

  // Makes a new key and asks the store to create the entry with it.
  base::Status createKey();
  // Takes the key from a read of the store, or the error that the read means.
  base::Status load(platform::CredentialStore::ReadResult& read);

  platform::CredentialStore* store_;
  mutable std::shared_mutex mu_;
  base::SecretBytes key_;
};

}  // namespace brindlemoor::security
