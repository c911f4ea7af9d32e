// Putting clips back on the clipboard, and image previews. Clip text is never logged: only
// types and lengths.
#include "app/service.h"
#include "base/base64.h"
#include "base/context.h"
#include "base/fileio.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/text.h"
#include "clipboard/writer.h"
#include "crypto/envelope.h"
#include "crypto/file.h"
#include "security/keymanager.h"
#include "storage/image_paths.h"
#include "storage/store.h"

namespace brindlemoor::app {
namespace {

bool isEncryptedPath(std::string_view path) { return path.ends_with(".enc"); }

}  // namespace

// Returns the image's plain bytes whichever way the file is stored. A path ending in ".enc" is
// read as an envelope and decrypted under the master key, so it fails when that key cannot be had;
// other files are read as they are and need no key.
base::Result<base::SecretBytes> Service::readImageBytes(const std::string& path) {
  // Any entry can be retyped to "image", so its text may name any file: only files inside the
  // images directory are read, through their resolved path.
  auto resolved = storage::resolveImagePath(imagesDir_, base::pathFromUtf8(path));
  if (!resolved) return base::fail("image file is outside the images directory");
  if (isEncryptedPath(path)) {
    auto key = masterKey();
    if (!key) return base::fail(key.error());
    auto payload = crypto::ReadEncryptedPayloadFile(*resolved);
    if (!payload) return base::fail(payload.error());
    return crypto::DecryptWithEnvelope(*key, *payload);
  }
  auto data = base::readFile(*resolved);
  if (!data) return base::fail(data.error());
  // Copied into the secret buffer type so that both branches hand back the same type.
  return base::toBuffer<base::SecretBytes>(base::asBytes(*data));
}

// Looks the entry up first to learn its type, then takes one of two routes: an image's content is
// a file path whose bytes are loaded, while text is fetched through a separate store call. Both
// routes write to the clipboard before they count the use, so a failed write leaves the usage
// count alone.
base::Status Service::SelectForPaste(std::string_view entryID) {
  if (auto ok = requireId(entryID); !ok) return ok;
  base::logf("[SelectForPaste] called with entryID={}", entryID);
  const base::Context never;
  auto full = store_.GetFullContent(never, entryID);
  if (!full) {
    base::logf("[SelectForPaste] GetFullContent error: {}", full.error().message());
    return base::fail(full.error());
  }
  const auto& [type, content] = *full;
  base::logf("[SelectForPaste] entryType={}, fullContentLen={}", type, content.size());

  // A failure here is only logged: the clip is already on the clipboard, so the paste still
  // reports success.
  auto recordUsage = [&] {
    if (auto used = store_.RecordUsage(never, entryID); !used) {
      base::logf("[SelectForPaste] RecordUsage error: {}", used.error().message());
    }
  };

  if (type == "image") {
    auto image = readImageBytes(content);
    if (!image) {
      // Only a plain file's read error is logged; key and decryption errors come back as they are.
      if (!isEncryptedPath(content)) {
        base::logf("[SelectForPaste] ReadFile error: {}", image.error().message());
      }
      return base::fail(image.error());
    }
    base::logf("[SelectForPaste] writing image to clipboard ({} bytes)", image->size());
    if (auto written = writer_.WriteImage(*image); !written) {
      base::logf("[SelectForPaste] WriteImage error: {}", written.error().message());
      return written;
    }
    recordUsage();
    base::log("[SelectForPaste] image paste SUCCESS");
    return {};
  }

  // The text to paste comes from this call and not from the content read above, which on this
  // route only supplied the logged length.
  auto text = store_.PasteTextByID(never, entryID);
  if (!text) {
    base::logf("[SelectForPaste] PasteTextByID error: {}", text.error().message());
    return base::fail(text.error());
  }
  base::logf("[SelectForPaste] writing text to clipboard (len={})", text->size());
  auto written = writer_.WriteText(*text);
  // Wiped before the write's result is looked at, so that the early return on failure leaves no
  // text behind in this buffer either.
  crypto::ZeroBytes(*text);
  if (!written) {
    base::logf("[SelectForPaste] WriteText error: {}", written.error().message());
    return written;
  }
  recordUsage();
  base::log("[SelectForPaste] text paste SUCCESS");
  return {};
}

// Unlike SelectForPaste, this neither records a use itself nor logs errors; it passes them to the
// caller. A filter of blanks only reaches the store as an empty one.
base::Status Service::PasteLatest(std::string_view typeFilter) {
  auto text = store_.PasteLatestText(base::Context(), base::trimSpace(typeFilter));
  if (!text) return base::fail(text.error());
  auto written = writer_.WriteText(*text);
  crypto::ZeroBytes(*text);
  return written;
}

base::Result<std::string> Service::GetImageDataURL(std::string_view entryID) {
  if (auto ok = requireId(entryID); !ok) return base::fail(ok.error());
  auto full = store_.GetFullContent(base::Context(), entryID);
  if (!full) return base::fail(full.error());
  // For other types the content is not an image path, so it must not go on to the file read below.
  if (full->first != "image") return base::fail("entry is not an image");
  auto image = readImageBytes(full->second);
  if (!image) return base::fail(image.error());
  // Base64 turns each 3 bytes into 4 characters, so an image of 300,000 bytes makes a string of
  // about 400,000.
  return "data:image/png;base64," + base::base64Encode(base::asText(*image));
}

}  // namespace brindlemoor::app
