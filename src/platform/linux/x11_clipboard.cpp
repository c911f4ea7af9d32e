/*
 * Joins three parts into one clipboard backend: reads go to the selection reader, writes become an
 * Offer handed to the selection owner, and change notices come from the monitor. Open sets up the
 * reader and then the owner, and fails if either does; the monitor connects to X only when
 * notifications are started.
 */
#include "platform/linux/x11_clipboard.h"

namespace brindlemoor::platform {

base::Result<std::unique_ptr<ClipboardBackend>> NewSystemClipboardBackend(
    const ClipboardLimits& limits) {
  auto backend = x11::X11ClipboardBackend::Open(limits);
  if (!backend) return base::fail(backend.error());
  return std::unique_ptr<ClipboardBackend>(std::move(*backend));
}

namespace x11 {

base::Result<std::unique_ptr<X11ClipboardBackend>> X11ClipboardBackend::Open(
    const ClipboardLimits& limits) {
  auto reader = SelectionReader::Open(limits);
  if (!reader) return base::fail(reader.error());
  auto owner = SelectionOwner::Start(limits);
  // Returning here also releases the reader already opened.
  if (!owner) return base::fail(owner.error());
  // make_unique cannot reach the private constructor.
  return std::unique_ptr<X11ClipboardBackend>(
      new X11ClipboardBackend(std::move(*reader), std::move(*owner)));
}

X11ClipboardBackend::X11ClipboardBackend(std::unique_ptr<SelectionReader> reader,
                                         std::unique_ptr<SelectionOwner> owner)
    : reader_(std::move(reader)), owner_(std::move(owner)) {}

// Stops the monitor while reader_ and owner_ still exist, since members are destroyed only after
// this body.
X11ClipboardBackend::~X11ClipboardBackend() { monitor_.Stop(); }

base::Result<std::string> X11ClipboardBackend::ReadText(const ReadBounds& bounds) {
  return reader_->ReadText(bounds);
}

base::Result<std::optional<ClipboardImage>> X11ClipboardBackend::ReadImage(
    const ReadBounds& bounds) {
  return reader_->ReadImage(bounds);
}

base::Status X11ClipboardBackend::WriteText(std::string_view text) {
  auto offer = std::make_shared<Offer>();
  offer->kind = Offer::Kind::Text;
  offer->data = base::toBuffer(base::asBytes(text));
  return owner_->Own(std::move(offer));
}

base::Status X11ClipboardBackend::WriteImage(const ClipboardImage& image) {
  // Only the declared format is checked; the bytes go into the offer without being decoded here.
  if (image.format != ImageFormat::Png) return base::fail("the X11 clipboard takes PNG images");
  auto offer = std::make_shared<Offer>();
  offer->kind = Offer::Kind::Png;
  offer->data = image.data;
  return owner_->Own(std::move(offer));
}

base::Status X11ClipboardBackend::StartChangeNotifications(ChangeCallback onChange) {
  return monitor_.Start(std::move(onChange));
}

void X11ClipboardBackend::RequestStopChangeNotifications() { monitor_.RequestStop(); }

void X11ClipboardBackend::StopChangeNotifications() { monitor_.Stop(); }

}  // namespace x11
}  // namespace brindlemoor::platform
