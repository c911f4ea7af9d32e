#pragma once
// The X11 clipboard backend: the CLIPBOARD selection, read over one connection, owned for the
// program's writes by a serving thread, and watched through XFixes by a monitor thread.

#include <memory>

#include "platform/clipboard_backend.h"
#include "platform/linux/x11_change_monitor.h"
#include "platform/linux/x11_selection_owner.h"
#include "platform/linux/x11_selection_reader.h"

namespace brindlemoor::platform::x11 {

class X11ClipboardBackend : public ClipboardBackend {
 public:
  static base::Result<std::unique_ptr<X11ClipboardBackend>> Open(const ClipboardLimits& limits);
  ~X11ClipboardBackend() override;

  base::Result<std::string> ReadText(const ReadBounds& bounds) override;
  base::Result<std::optional<ClipboardImage>> ReadImage(const ReadBounds& bounds) override;
  base::Status WriteText(std::string_view text) override;
  base::Status WriteImage(const ClipboardImage& image) override;
  ImageFormat imageWriteFormat() const override { return ImageFormat::Png; }
  base::Status StartChangeNotifications(ChangeCallback onChange) override;
  void RequestStopChangeNotifications() override;
  void StopChangeNotifications() override;

 private:
  X11ClipboardBackend(std::unique_ptr<SelectionReader> reader,
                      std::unique_ptr<SelectionOwner> owner);

  std::unique_ptr<SelectionReader> reader_;
  std::unique_ptr<SelectionOwner> owner_;
  ChangeMonitor monitor_;
};

}  // namespace brindlemoor::platform::x11
