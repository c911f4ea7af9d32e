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
  switch (read.status) {
    case platform::CredentialStore::ReadStatus::NotFound: {
      auto key = randomKey();
      if (!key) return base::fail(key.error());
      std::string encoded = base::base64Encode(base::asText(*key));
      auto written = store_->Write(kService, kUser, encoded);
      crypto::ZeroBytes(encoded);  // key text in ordinary strings is cleared before release
      if (!written) {
        return base::fail(base::Error::withCause(
            "failed to save new key to keyring: " + written.error().message() +
                std::string(kDaemonHint),
            written.error()));
      }
      SetUnlockedKey(*key);
      return {};
    }
    case platform::CredentialStore::ReadStatus::Locked:
      return base::fail(ErrLocked());
    case platform::CredentialStore::ReadStatus::Failed:
      if (isLockedError(read.error)) return base::fail(ErrLocked());
      return base::fail(base::Error::withCause(
          "failed to access keyring: " + read.error.message() + std::string(kDaemonHint),
          read.error));
    case platform::CredentialStore::ReadStatus::Found:
      break;
  }
  auto decoded = base::base64DecodeChecked(read.secret);
  crypto::ZeroBytes(read.secret);
  // An empty value would leave the manager locked behind a successful load, so it is refused
  // like any other value that does not decode.
  if (decoded && decoded->empty()) decoded = base::fail("empty key");
  if (!decoded) {
    return base::fail(base::Error::withCause(
        "failed to decode key from keyring: " + decoded.error().message(), decoded.error()));
  }
  SetUnlockedKey(base::asBytes(*decoded));
  crypto::ZeroBytes(*decoded);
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
