#pragma once
// The Windows clipboard backend: CF_UNICODETEXT and CF_DIB through the Win32 clipboard calls,
// change notifications through a message-only window registered as a clipboard format listener.
// Content whose source asks monitors to leave it alone (password managers) is refused unread.

#include <atomic>
#include <future>
#include <thread>

#include "platform/clipboard_backend.h"

namespace brindlemoor::platform::win32 {

class Win32ClipboardBackend : public ClipboardBackend {
 public:
  ~Win32ClipboardBackend() override;

  base::Result<std::string> ReadText(const ReadBounds& bounds) override;
  base::Result<std::optional<ClipboardImage>> ReadImage(const ReadBounds& bounds) override;
  base::Status WriteText(std::string_view text) override;
  base::Status WriteImage(const ClipboardImage& image) override;
  ImageFormat imageWriteFormat() const override { return ImageFormat::Dib; }
  base::Status StartChangeNotifications(ChangeCallback onChange) override;
  void RequestStopChangeNotifications() override;
  void StopChangeNotifications() override;

 private:
  void monitorLoop(ChangeCallback onChange, std::promise<base::Status> started);

  std::thread monitor_;
  std::thread::id monitorId_;
  std::atomic<void*> window_{nullptr};  // HWND of the monitor window while it runs
};

}  // namespace brindlemoor::platform::win32
