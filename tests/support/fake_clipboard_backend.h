/*
 * Keeps one text and one optional image in memory and counts each read and write. Injected errors
 * stay in force until the test clears them. Starting notifications stores a callback under the
 * mutex, and fireChange runs it on the caller's thread while listening is set; writes do not fire
 * it themselves.
 */
#pragma once
// An in-memory clipboard backend for tests: content is set directly, failures are injected,
// and change notifications are fired by hand on the calling thread.

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clipboard_backend.h"

namespace brindlemoor::testing {

class FakeClipboardBackend : public platform::ClipboardBackend {
 public:
  explicit FakeClipboardBackend(platform::ImageFormat writeFormat = platform::ImageFormat::Png)
      : writeFormat_(writeFormat) {}

  // Clipboard content and injected faults; tests set these directly.
  std::string text;
  std::optional<platform::ClipboardImage> image;
  std::optional<base::Error> readTextError, readImageError, writeError, startError;
  bool throwOnReadText = false;
  // Raised before the fault checks, so failed attempts count too.
  int textWrites = 0, imageWrites = 0, textReads = 0, imageReads = 0;
  bool listening = false;
  std::vector<platform::ReadBounds> readBounds;  // those of every read, in order

  base::Result<std::string> ReadText(const platform::ReadBounds& bounds) override {
    ++textReads;
    readBounds.push_back(bounds);
    // The throw wins over readTextError when both are set.
    if (throwOnReadText) throw std::runtime_error("fake read fault");
    if (readTextError) return base::fail(*readTextError);
    return text;
  }
  base::Result<std::optional<platform::ClipboardImage>> ReadImage(
      const platform::ReadBounds& bounds) override {
    ++imageReads;
    readBounds.push_back(bounds);
    if (readImageError) return base::fail(*readImageError);
    return image;
  }
  base::Status WriteText(std::string_view t) override {
    ++textWrites;
    if (writeError) return base::fail(*writeError);
    text = std::string(t);
    // A successful write replaces the whole content: after text is written over an image, only the
    // text remains. A failed write leaves both as they were.
    image.reset();
    return {};
  }
  base::Status WriteImage(const platform::ClipboardImage& i) override {
    ++imageWrites;
    if (writeError) return base::fail(*writeError);
    text.clear();
    image = i;
    return {};
  }
  platform::ImageFormat imageWriteFormat() const override { return writeFormat_; }

  base::Status StartChangeNotifications(ChangeCallback onChange) override {
    std::lock_guard lock(mu_);
    if (startError) return base::fail(*startError);
    // A second start is refused until a stop clears the flag; startError is reported ahead of
    // this.
    if (listening) return base::fail("failed to add listener: already listening");
    onChange_ = std::move(onChange);
    listening = true;
    return {};
  }
  void RequestStopChangeNotifications() override { StopChangeNotifications(); }
  void StopChangeNotifications() override {
    std::lock_guard lock(mu_);
    // The callback stays stored; the flag alone decides whether a change is delivered.
    listening = false;
  }

  // Delivers one change notification, as the monitor thread would.
  void fireChange() {
    // Copied under the lock but called after its release, because a callback that stops
    // notifications takes the same non-recursive mutex and would otherwise deadlock.
    ChangeCallback callback;
    {
      std::lock_guard lock(mu_);
      if (!listening) return;
      callback = onChange_;
    }
    callback();
  }

 private:
  platform::ImageFormat writeFormat_;
  std::mutex mu_;
  ChangeCallback onChange_;
};

}  // namespace brindlemoor::testing
