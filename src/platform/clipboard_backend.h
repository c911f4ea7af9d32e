#pragma once
// The system clipboard as the platform offers it: text and one image form, writes that put
// content on the clipboard, and change notifications. Conversions between the platform's image
// form and PNG live in src/clipboard; a backend moves bytes only.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/error.h"

namespace brindlemoor::platform {

// The native forms an image can take on a clipboard.
enum class ImageFormat {
  Png,  // a PNG file
  Dib,  // a packed device-independent bitmap: BITMAPINFOHEADER, optional masks, pixel rows
};

struct ClipboardImage {
  ImageFormat format = ImageFormat::Png;
  base::Bytes data;
};

// Recognised (through wrapping) in the error of a read that was refused for exceeding the
// backend's size limit, so that callers can tell "too large" from "could not be read".
inline const base::Error& ErrContentTooLarge() {
  static const base::Error tooLarge = base::Error::sentinel("clipboard content too large");
  return tooLarge;
}

// Recognised in the error of a read that gave up because the clipboard's owner did not answer a
// step in time or did not hand its content over before the read's deadline.
inline const base::Error& ErrOwnerTooSlow() {
  static const base::Error tooSlow = base::Error::sentinel("clipboard owner too slow");
  return tooSlow;
}

// Recognised in the error of a read that ended because its stop was requested.
inline const base::Error& ErrReadStopped() {
  static const base::Error stopped = base::Error::sentinel("clipboard read stopped");
  return stopped;
}

// Recognised in the error of a read refused because the content's source marked it as
// concealed (a password manager's copy): the content itself is never read.
inline const base::Error& ErrConcealed() {
  static const base::Error concealed =
      base::Error::sentinel("clipboard content is marked as concealed by its source");
  return concealed;
}

// What bounds one read beyond the backend's own step timeout: a deadline for the read as a
// whole (the reads of one copy share one), and a stop request that ends a read at once.
struct ReadBounds {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::stop_token stop;
};

// Bounds a backend applies while moving clipboard content; the defaults are the program's.
struct ClipboardLimits {
  // Texts longer than this are refused without being read into memory where the protocol
  // allows (the capture pipeline rejects them anyway). 0 means no limit.
  std::size_t maxTextBytes = 5'000'000;
  // The same for images. Screenshots easily pass the text limit, so images get their own.
  std::size_t maxImageBytes = 64u * 1024 * 1024;
  // How long one step of a transfer may wait for the other client before it is given up.
  std::chrono::milliseconds replyTimeout{2000};
};

class ClipboardBackend {
 public:
  using ChangeCallback = std::function<void()>;

  virtual ~ClipboardBackend() = default;

  // The clipboard's text as UTF-8. Empty text and no error when the clipboard holds no text.
  // Errors: the clipboard cannot be reached; the owner does not answer in time or misses the
  // deadline of `bounds` (ErrOwnerTooSlow); the stop of `bounds` was requested
  // (ErrReadStopped); the source marked the content as concealed (ErrConcealed); the text is
  // larger than the limit (ErrContentTooLarge). Any thread.
  virtual base::Result<std::string> ReadText(const ReadBounds& bounds) = 0;

  // The clipboard's image in a native form, or nothing (and no error) when it holds none.
  // Errors as for ReadText. Any thread.
  virtual base::Result<std::optional<ClipboardImage>> ReadImage(const ReadBounds& bounds) = 0;

  // Replaces the clipboard's content with `text` (UTF-8, no NUL). Any thread.
  virtual base::Status WriteText(std::string_view text) = 0;

  // Replaces the clipboard's content with `image`, which must be in `imageWriteFormat()`.
  virtual base::Status WriteImage(const ClipboardImage& image) = 0;

  // The image form WriteImage takes.
  virtual ImageFormat imageWriteFormat() const = 0;

  // Starts delivering one call of `onChange` per clipboard change, each on the backend's monitor
  // thread, never concurrently, and none for the content present at start. Returns once the
  // notifications are set up; an error names the set-up step that failed. Only one delivery can
  // be active per backend.
  virtual base::Status StartChangeNotifications(ChangeCallback onChange) = 0;

  // Asks the deliveries to stop and returns at once: no callback starts once a running one has
  // returned. Safe from any thread, the callback's own included, and when nothing runs.
  virtual void RequestStopChangeNotifications() = 0;

  // Stops the deliveries and waits until a running callback has returned (unless called from
  // inside the callback itself). Safe to call when nothing runs.
  virtual void StopChangeNotifications() = 0;
};

// The backend of the platform the program runs on. Fails with a clear message when no clipboard
// can be reached (for example no X display is set or reachable).
base::Result<std::unique_ptr<ClipboardBackend>> NewSystemClipboardBackend(
    const ClipboardLimits& limits = {});

}  // namespace brindlemoor::platform
