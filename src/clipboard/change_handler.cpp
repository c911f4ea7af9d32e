#include "clipboard/change_handler.h"

#include <exception>
#include <string_view>

#include "base/logger.h"
#include "hashing/sha256.h"

namespace brindlemoor::clipboard {
namespace {

// Stands for "the last text was too large to read"; no content hash looks like it.
constexpr std::string_view kOversizedText = "oversized";

}  // namespace

ClipboardChangeHandler::ClipboardChangeHandler(Clipboard& clipboard, TextHandler onText,
                                               ImageHandler onImage)
    : clipboard_(clipboard), onText_(std::move(onText)), onImage_(std::move(onImage)) {}

void ClipboardChangeHandler::operator()() {
  // The echo of the program's own write: the clipboard is not even read.
  if (clipboard_.consumeSkipNextUpdate()) return;
  try {
    handle();
  } catch (const std::exception& e) {
    base::logf("[clipboard] recovered from panic: {}", e.what());
  } catch (...) {
    base::log("[clipboard] recovered from panic: unknown exception");
  }
}

void ClipboardChangeHandler::handle() {
  // Images first: a copy that offers a picture and its text stands for the picture.
  auto image = clipboard_.ReadClipboardImage();
  if (image && !image->empty()) {
    std::string hash = hashing::SHA256String(base::asText(*image));
    if (hash != lastImageHash_) {
      lastImageHash_ = std::move(hash);
      lastTextHash_.clear();
      base::logf("[clipboard] captured image ({} bytes)", image->size());
      if (onImage_) onImage_(*image);
      return;
    }
  }
  // No image, an unreadable one, or the same picture as last time: look at the text. Read
  // errors are dropped; the next change tries again.
  auto text = clipboard_.ReadClipboardText();
  if (!text && base::is(text.error(), platform::ErrContentTooLarge())) {
    // A text over the read limit is still a new copy, which the pipeline would refuse for its
    // length: it replaces the last text (and clears the last image) just as if it had been
    // handed on, so the same text or picture copied again afterwards is captured again.
    lastTextHash_ = kOversizedText;
    lastImageHash_.clear();
    return;
  }
  if (!text || text->empty()) return;
  std::string hash = hashing::SHA256String(*text);
  if (hash == lastTextHash_) return;
  lastTextHash_ = std::move(hash);
  lastImageHash_.clear();
  if (onText_) onText_(*text);
}

}  // namespace brindlemoor::clipboard
