#include "security/keymanager.h"

#include <mutex>

#include "base/base64.h"
#include "crypto/aesgcm.h"
#include "crypto/envelope.h"
#include "platform/credential_store.h"

namespace brindlemoor::security {
namespace {

constexpr std::string_view kService = "Brindlemoor";
constexpr std::string_view kUser = "master_key";
constexpr std::string_view kDaemonHint =
    " (Ensure gnome-keyring-daemon is running and 'login' collection is unlocked)";

base::Result<base::SecretBytes> randomKey() { return crypto::randomBytes(32); }

}  // namespace

const base::Error& ErrLocked() {
  static const base::Error locked = base::Error::sentinel("secret session is locked");
  return locked;
}

bool isLockedError(const base::Error& err) {
  const std::string& m = err.message();
  return m.find("secret session is locked") != std::string::npos ||
         m.find("failed to unlock correct collection") != std::string::npos;
}

MasterKeyManager::MasterKeyManager(platform::CredentialStore* store) : store_(store) {}

base::Status MasterKeyManager::EnsureFromKeyring() {
  if (store_ == nullptr) {
    return base::fail(base::Error::withCause(
        "failed to access keyring: no credential store on this platform" + std::string(kDaemonHint),
        base::Error("no credential store on this platform")));
  }
  auto read = store_->Read(kService, kUser);
  if (read.status == platform::CredentialStore::ReadStatus::NotFound) {
    if (auto created = createKey(); !created) return created;
    // Another process starting at the same time may have stored its key first; the store kept
    // that one, and every process must use the key the store holds, or what one of them
    // encrypts could never be read again. The key made here is dropped (and wiped) unused.
    read = store_->Read(kService, kUser);
    if (read.status == platform::CredentialStore::ReadStatus::NotFound) {
      return base::fail(base::Error::withCause(
          "failed to save new key to keyring: the keyring did not keep the key" +
              std::string(kDaemonHint),
          base::Error("the keyring did not keep the key")));
    }
  }
  return load(read);
}

base::Status MasterKeyManager::createKey() {
  auto key = randomKey();
  if (!key) return base::fail(key.error());
  std::string encoded = base::base64Encode(base::asText(*key));
  auto created = store_->Create(kService, kUser, encoded);
  crypto::ZeroBytes(encoded);  // key text in ordinary strings is cleared before release
  if (!created) {
    return base::fail(
        base::Error::withCause("failed to save new key to keyring: " + created.error().message() +
                                   std::string(kDaemonHint),
                               created.error()));
  }
  return {};
}

base::Status MasterKeyManager::load(platform::CredentialStore::ReadResult& read) {
  switch (read.status) {
    case platform::CredentialStore::ReadStatus::Found:
      break;
    case platform::CredentialStore::ReadStatus::Locked:
      return base::fail(ErrLocked());
    case platform::CredentialStore::ReadStatus::NotFound:
    case platform::CredentialStore::ReadStatus::Failed:
      if (isLockedError(read.error)) return base::fail(ErrLocked());
      return base::fail(base::Error::withCause(
          "failed to access keyring: " + read.error.message() + std::string(kDaemonHint),
          read.error));
  }
  // Whatever was decoded lives in a buffer that wipes itself, on failure as on success.
  auto decoded = base::base64DecodeSecret(read.secret);
  crypto::ZeroBytes(read.secret);
  // An empty value would leave the manager locked behind a successful load, so it is refused
  // like any other value that does not decode.
  if (decoded && decoded->empty()) decoded = base::fail("empty key");
  if (!decoded) {
    return base::fail(base::Error::withCause(
        "failed to decode key from keyring: " + decoded.error().message(), decoded.error()));
  }
  SetUnlockedKey(*decoded);
  return {};
}

base::Result<base::SecretBytes> MasterKeyManager::GetUnlockedKey() const {
  std::shared_lock lock(mu_);
  if (key_.empty()) return base::fail(ErrLocked());
  return base::SecretBytes(key_.begin(), key_.end());
}

void MasterKeyManager::SetUnlockedKey(std::span<const std::uint8_t> key) {
  base::SecretBytes fresh(key.begin(), key.end());
  std::unique_lock lock(mu_);
  crypto::ZeroBytes(key_);
  key_.swap(fresh);  // the old buffer is wiped again as `fresh` releases it
}

void MasterKeyManager::Lock() {
  std::unique_lock lock(mu_);
  crypto::ZeroBytes(key_);
  key_.clear();
}

}  // namespace brindlemoor::security
