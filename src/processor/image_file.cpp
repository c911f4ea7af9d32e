/*
 * Names, recognises and writes the files behind captured images. A name is built from the content
 * hash and the acceptance time, and the classifier tests for that same shape, so the two must
 * change together. Writing tries encryption first and falls back to plain bytes; the suffix of the
 * returned path tells which form was stored.
 */
#include "processor/image_file.h"

#include <filesystem>
#include <optional>

#include "base/bytes.h"
#include "base/fileio.h"
#include "base/paths.h"
#include "crypto/envelope.h"
#include "crypto/file.h"
#include "security/keymanager.h"

namespace brindlemoor::processor {
namespace {

constexpr unsigned kPlainImageMode = 0644;
constexpr std::size_t kHashPrefixLength = 16;
constexpr std::size_t kStampLength = 14;
constexpr std::string_view kImageSuffix = ".png";
constexpr std::string_view kEncryptedSuffix = ".enc";
// The whole-file writer's temporary name: the target's name followed by this and a number.
constexpr std::string_view kUnfinishedMarker = ".tmp-";

// True for empty text as well, so a caller that needs at least one character must check for that
// itself.
bool allOf(std::string_view text, std::string_view alphabet) {
  return text.find_first_not_of(alphabet) == std::string_view::npos;
}

// "<16 lower-case hex digits>-<14 digits>.png", optionally followed by ".enc".
bool isImageFileName(std::string_view name) {
  if (name.ends_with(kEncryptedSuffix)) name.remove_suffix(kEncryptedSuffix.size());
  // The exact length, 16 + 1 + 14 + 4 = 35, is settled first because the fixed positions read
  // below depend on it.
  if (name.size() != kHashPrefixLength + 1 + kStampLength + kImageSuffix.size()) return false;
  return allOf(name.substr(0, kHashPrefixLength), "0123456789abcdef") &&
         name[kHashPrefixLength] == '-' &&
         allOf(name.substr(kHashPrefixLength + 1, kStampLength), "0123456789") &&
         name.ends_with(kImageSuffix);
}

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

ImageFileKind classifyImageFileName(std::string_view fileName) {
  if (isImageFileName(fileName)) return ImageFileKind::Image;
  // The last marker is taken, so a name ending in ".png.tmp-12" splits into the image name and
  // "12"; both halves must then pass their own test.
  const std::size_t marker = fileName.rfind(kUnfinishedMarker);
  if (marker == std::string_view::npos) return ImageFileKind::NotOurs;
  const std::string_view number = fileName.substr(marker + kUnfinishedMarker.size());
  if (number.empty() || !allOf(number, "0123456789")) return ImageFileKind::NotOurs;
  return isImageFileName(fileName.substr(0, marker)) ? ImageFileKind::UnfinishedWrite
                                                     : ImageFileKind::NotOurs;
}

std::filesystem::path imageFilePath(const std::filesystem::path& dir, std::string_view fileName) {
  // Normalising gives one spelling per file. The text matters as much as the location, since the
  // entry's hash is taken over it and the orphan sweep recomputes that hash.
  return (dir / base::pathFromUtf8(fileName)).lexically_normal();
}

base::Result<std::string> writeImageFile(const std::filesystem::path& dir, std::string_view name,
                                         std::span<const std::uint8_t> png,
                                         const security::MasterKeyManager* keyMgr) {
  std::filesystem::path path = imageFilePath(dir, name);
  if (auto payload = tryEncrypt(png, keyMgr)) {
    // Added after normalising, which yields the same text as imageFilePath gives for the full
    // ".enc" name found in a listing.
    path += ".enc";
    // A failed write of the encrypted file is returned, not retried in plain form; only a failed
    // encryption leads to the plain branch.
    if (auto saved = crypto::SaveEncryptedPayloadFile(path, *payload); !saved) {
      return base::fail(saved.error());
    }
    return base::pathToUtf8(path);
  }
  if (auto written = base::writeFileAtomic(path, base::asText(png), kPlainImageMode); !written) {
    return base::fail(written.error());
  }
  return base::pathToUtf8(path);
}

}  // namespace brindlemoor::processor
