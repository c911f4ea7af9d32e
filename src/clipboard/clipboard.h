#pragma once
// The program's clipboard: text and PNG images over the platform's clipboard backend, the
// program's own writes (which the change monitor must not capture again), and the monitor.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/context.h"
#include "base/error.h"
#include "clipboard/writer.h"
#include "platform/clipboard_backend.h"

namespace brindlemoor::clipboard {

using TextHandler = std::function<void(const std::string& text)>;
using ImageHandler = std::function<void(const base::Bytes& png)>;
using ChangeHandler = std::function<void()>;

class Clipboard : public ClipboardWriter {
 public:
  explicit Clipboard(std::unique_ptr<platform::ClipboardBackend> backend);
  ~Clipboard() override;
  Clipboard(const Clipboard&) = delete;
  Clipboard& operator=(const Clipboard&) = delete;

  // The clipboard's text (valid UTF-8, up to the first NUL), empty when there is none. The
  // read keeps to `bounds` (see platform::ReadBounds for the errors it can end with).
  base::Result<std::string> ReadClipboardText(const platform::ReadBounds& bounds = {});
  // Puts the text on the clipboard. A text containing NUL cannot be written ("invalid
  // argument") and leaves the clipboard untouched.
  base::Status WriteClipboardText(std::string_view text);
  // The clipboard's image as PNG bytes, empty when there is none; the read keeps to `bounds`.
  base::Result<base::Bytes> ReadClipboardImage(const platform::ReadBounds& bounds = {});
  // Puts the PNG image on the clipboard; a PNG that does not decode gives "decode PNG: {}" and
  // leaves the clipboard untouched.
  base::Status WriteClipboardImage(std::span<const std::uint8_t> png);

  // The program's own writes: as above, and the change they cause is not captured. A failure
  // is logged and returned.
  base::Status WriteText(std::string_view text) override;
  base::Status WriteImage(std::span<const std::uint8_t> png) override;

  // True (and the flag cleared) when the last change was the program's own write.
  bool consumeSkipNextUpdate();

  // Starts watching the clipboard: each change hands a new image to `onImage` or a new text to
  // `onText`, on the monitor's thread. Returns at once; set-up failures are logged. Cancelling
  // `ctx` also ends a clipboard read the monitor is in the middle of.
  void StartMonitor(const base::Context& ctx, TextHandler onText, ImageHandler onImage);
  // Starts calling `onChange` once per clipboard change until `ctx` is cancelled.
  void StartEventMonitor(const base::Context& ctx, ChangeHandler onChange);

 private:
  std::unique_ptr<platform::ClipboardBackend> backend_;
  std::atomic<std::int32_t> skipNextUpdate_{0};
  std::mutex monitorMu_;
  std::unique_ptr<std::stop_callback<std::function<void()>>> stopMonitor_;
};

}  // namespace brindlemoor::clipboard
