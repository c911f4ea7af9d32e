#include "clipboard/change_handler.h"

#include <exception>

#include "base/logger.h"
#include "hashing/sha256.h"

namespace brindlemoor::clipboard {

ClipboardChangeHandler::ClipboardChangeHandler(Clipboard& clipboard, TextHandler onText,
                                               ImageHandler onImage, ChangeHandlerOptions options)
    : clipboard_(clipboard),
      onText_(std::move(onText)),
      onImage_(std::move(onImage)),
      options_(std::move(options)) {}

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

bool ClipboardChangeHandler::skipsTheCopy(const base::Error& err) {
  if (base::is(err, platform::ErrReadStopped())) return true;  // shutting down
  if (base::is(err, platform::ErrConcealed())) {
    base::log("[clipboard] skipped a copy its source marked as concealed");
  } else if (base::is(err, platform::ErrOwnerTooSlow())) {
    base::logf("[clipboard] skipped a copy: {}", err.message());
  } else {
    return false;
  }
  forgetLastCopy();
  return true;
}

void ClipboardChangeHandler::forgetLastCopy() {
  lastTextHash_.clear();
  lastImageHash_.clear();
}

void ClipboardChangeHandler::handle() {
  // Both reads of this copy share one deadline, so a slow owner holds capture back only so long.
  const platform::ReadBounds bounds{std::chrono::steady_clock::now() + options_.copyTimeout,
                                    options_.stop};
  // Images first: a copy that offers a picture and its text stands for the picture.
  auto image = clipboard_.ReadClipboardImage(bounds);
  if (!image && skipsTheCopy(image.error())) return;
  // An image that cannot be read (a clipboard held by another program, a picture in a form we
  // do not take) is left, with a line that says why; its text, if any, is still taken.
  if (!image)
    base::logf("[clipboard] could not read the copied image: {}", image.error().message());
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
  // No image, an unreadable one, or the same picture as last time: look at the text.
  auto text = clipboard_.ReadClipboardText(bounds);
  if (!text && skipsTheCopy(text.error())) return;
  if (!text && base::is(text.error(), platform::ErrContentTooLarge())) {
    // A text over the read limit is still a new copy, which the pipeline would refuse for its
    // length.
    forgetLastCopy();
    return;
  }
  // Other read errors leave this copy with a line; the next change tries again.
  if (!text) base::logf("[clipboard] could not read the copied text: {}", text.error().message());
  if (!text || text->empty()) return;
  std::string hash = hashing::SHA256String(*text);
  if (hash == lastTextHash_) return;
  lastTextHash_ = std::move(hash);
  lastImageHash_.clear();
  if (onText_) onText_(*text);
}

}  // namespace brindlemoor::clipboard
