#include "clipboard/clipboard.h"

#include "base/logger.h"
#include "base/utf8.h"
#include "clipboard/change_handler.h"
#include "clipboard/dib.h"
#include "clipboard/png.h"

namespace brindlemoor::clipboard {
namespace {

// Clipboard text as the rest of the program expects it: it ends at the first NUL (as a
// NUL-terminated platform string does), and bytes that are not UTF-8 become U+FFFD, so that
// stored entries and the JSON sent to the page are always valid UTF-8.
std::string normalizeText(std::string text) {
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  if (base::isValidUtf8(text)) return text;
  return base::toValidUtf8(text);
}

}  // namespace

Clipboard::Clipboard(std::unique_ptr<platform::ClipboardBackend> backend)
    : backend_(std::move(backend)) {}

Clipboard::~Clipboard() {
  {
    std::lock_guard lock(monitorMu_);
    stopMonitor_.reset();
  }
  backend_->StopChangeNotifications();
}

base::Result<std::string> Clipboard::ReadClipboardText(const platform::ReadBounds& bounds) {
  auto text = backend_->ReadText(bounds);
  if (!text) return base::fail(text.error());
  return normalizeText(std::move(*text));
}

base::Status Clipboard::WriteClipboardText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return base::fail("invalid argument");
  return backend_->WriteText(text);
}

base::Result<base::Bytes> Clipboard::ReadClipboardImage(const platform::ReadBounds& bounds) {
  auto image = backend_->ReadImage(bounds);
  if (!image) return base::fail(image.error());
  if (!*image) return base::Bytes{};
  platform::ClipboardImage& native = **image;
  if (native.format == platform::ImageFormat::Dib) {
    auto png = dibToPng(native.data);
    if (!png) return base::fail(png.error());
    return png->value_or(base::Bytes{});
  }
  // A PNG is handed on as the owner gave it, once it is known to decode: a broken file must not
  // end up in the vault as an image nobody can show.
  if (native.data.empty()) return base::Bytes{};
  if (auto valid = CheckPng(native.data); !valid) {
    return base::fail(base::wrap("decode PNG", valid.error()));
  }
  return std::move(native.data);
}

base::Status Clipboard::WriteClipboardImage(std::span<const std::uint8_t> png) {
  auto image = DecodePng(png);
  if (!image) return base::fail(base::wrap("decode PNG", image.error()));
  platform::ClipboardImage native;
  native.format = backend_->imageWriteFormat();
  if (native.format == platform::ImageFormat::Dib) {
    native.data = encodeDib(*image);
  } else {
    native.data.assign(png.begin(), png.end());
  }
  return backend_->WriteImage(native);
}

base::Status Clipboard::WriteText(std::string_view text) {
  skipNextUpdate_.store(1);
  auto written = WriteClipboardText(text);
  if (!written) {
    skipNextUpdate_.store(0);
    base::logf("[clipboard] text write error: {}", written.error().message());
  }
  return written;
}

base::Status Clipboard::WriteImage(std::span<const std::uint8_t> png) {
  skipNextUpdate_.store(1);
  auto written = WriteClipboardImage(png);
  if (!written) {
    skipNextUpdate_.store(0);
    base::logf("[clipboard] image write error: {}", written.error().message());
  }
  return written;
}

bool Clipboard::consumeSkipNextUpdate() {
  std::int32_t expected = 1;
  return skipNextUpdate_.compare_exchange_strong(expected, 0);
}

void Clipboard::StartMonitor(const base::Context& ctx, TextHandler onText, ImageHandler onImage) {
  auto handler = std::make_shared<ClipboardChangeHandler>(
      *this, std::move(onText), std::move(onImage), ChangeHandlerOptions{.stop = ctx.token()});
  StartEventMonitor(ctx, [handler] { (*handler)(); });
}

void Clipboard::StartEventMonitor(const base::Context& ctx, ChangeHandler onChange) {
  auto started = backend_->StartChangeNotifications(std::move(onChange));
  if (!started) {
    base::logf("[clipboard] {}", started.error().message());
    return;
  }
  std::lock_guard lock(monitorMu_);
  // Runs at once when the context is already cancelled. It only asks: whoever cancels may be
  // what a running handler waits for (a full capture queue whose worker is being stopped).
  stopMonitor_ = std::make_unique<std::stop_callback<std::function<void()>>>(
      ctx.token(), std::function<void()>([this] { backend_->RequestStopChangeNotifications(); }));
}

}  // namespace brindlemoor::clipboard
