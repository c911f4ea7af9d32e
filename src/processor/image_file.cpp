#include "processor/image_file.h"

#include <filesystem>
#include <optional>

#include "base/bytes.h"
#include "base/fileio.h"
#include "crypto/envelope.h"
#include "crypto/file.h"
#include "security/keymanager.h"

namespace brindlemoor::processor {
namespace {

constexpr unsigned kPlainImageMode = 0644;

// The envelope of `png` under the master key, or nothing when no key is available or the
// encryption fails; either way the image is then stored in plain form.
std::optional<crypto::EncryptedPayload> tryEncrypt(std::span<const std::uint8_t> png,
                                                   const security::MasterKeyManager* keyMgr) {
  if (keyMgr == nullptr) return std::nullopt;
  auto key = keyMgr->GetUnlockedKey();
  if (!key) return std::nullopt;
  auto payload = crypto::EncryptWithEnvelope(*key, png);
  if (!payload) return std::nullopt;
  return std::move(*payload);
}

}  // namespace

std::string imageFileName(std::string_view hash, const base::Time& acceptedAt) {
  // The id time form starts with the 14 digits year to second.
  const std::string stamp = base::formatIdTime(base::utcTime(acceptedAt.instant)).substr(0, 14);
  return std::string(hash.substr(0, 16)) + "-" + stamp + ".png";
}

base::Result<std::string> writeImageFile(std::string_view dir, std::string_view name,
                                         std::span<const std::uint8_t> png,
                                         const security::MasterKeyManager* keyMgr) {
  std::filesystem::path path = (std::filesystem::path(dir) / name).lexically_normal();
  if (auto payload = tryEncrypt(png, keyMgr)) {
    path += ".enc";
    if (auto saved = crypto::SaveEncryptedPayloadFile(path, *payload); !saved) {
      return base::fail(saved.error());
    }
    return path.string();
  }
  if (auto written = base::writeFileAtomic(path, base::asText(png), kPlainImageMode); !written) {
    return base::fail(written.error());
  }
  return path.string();
}

}  // namespace brindlemoor::processor
