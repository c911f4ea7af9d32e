#pragma once
// Reads the CLIPBOARD selection over its own X connection: asks the owner to convert it, then
// takes the answer directly or piece by piece (INCR). Every wait is bounded by the reply timeout
// and by the read's own deadline, a stop request ends a read at once, and content over the size
// limit is dropped without being held in memory. A copy whose owner offers the password
// managers' hint "x-kde-passwordManagerHint" with the value "secret" is refused unread. A read
// during which another copy takes the clipboard gives nothing (no error): its answers may come
// from both owners, and the newer copy's own change notification follows.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard_backend.h"
#include "platform/linux/x11_display.h"

namespace brindlemoor::platform::x11 {

class SelectionReader {
 public:
  static base::Result<std::unique_ptr<SelectionReader>> Open(const ClipboardLimits& limits);
  ~SelectionReader();

  // UTF8_STRING, else STRING (Latin-1, converted to UTF-8); empty when neither is offered.
  base::Result<std::string> ReadText(const ReadBounds& bounds);
  // image/png as is, else a BMP image as a DIB; nothing when no image is offered.
  base::Result<std::optional<ClipboardImage>> ReadImage(const ReadBounds& bounds);

 private:
  SelectionReader(DisplayPtr display, int wakeFd, const ClipboardLimits& limits);

  struct Converted {
    Atom type = None;
    base::Bytes data;
  };
  // The reads themselves; an error of their own when the clipboard changed hands during one.
  base::Result<std::string> readText(const ReadBounds& bounds);
  base::Result<std::optional<ClipboardImage>> readImage(const ReadBounds& bounds);
  // Starts a read with no events of earlier ones pending.
  void beginRead();
  bool isOwnerChange(const XEvent& event) const;
  // The selection converted to `target`; nullopt when the owner refuses (or there is none).
  base::Result<std::optional<Converted>> convert(const ReadBounds& bounds, Atom target,
                                                 std::size_t maxBytes);
  base::Result<std::optional<Converted>> receiveIncr(const ReadBounds& bounds, Atom property,
                                                     std::size_t maxBytes,
                                                     Clock::time_point transferDeadline);
  // The owner's targets, nullopt when it does not answer TARGETS; ErrConcealed when they carry
  // the concealed hint.
  base::Result<std::optional<std::vector<Atom>>> offeredTargets(const ReadBounds& bounds);
  base::Status refuseConcealed(const ReadBounds& bounds, const std::vector<Atom>& targets);
  // The event `match` accepts; an error when the step (`what`) ended without it, or when the
  // clipboard changed hands first.
  base::Result<XEvent> waitFor(const ReadBounds& bounds, Clock::time_point stepDeadline,
                               const EventMatch& match, std::string_view what);
  bool hasOwner();
  // A fresh window, so that late answers to an abandoned request cannot be mistaken for the
  // next one (and a sender still writing to the old one gets an error and stops).
  void replaceWindow();
  // The error of a wait that ended without its event: stopped, lost connection or too slow.
  base::Error waitFailed(const ReadBounds& bounds, std::string_view what);

  std::mutex mu_;
  DisplayPtr display_;
  Atoms atoms_;
  Window window_ = None;
  int wakeFd_ = -1;  // readable while the running read's stop is requested
  int fixesEventBase_ = -1;  // -1 without the XFixes extension: changes of owner go unseen
  ClipboardLimits limits_;
};

}  // namespace brindlemoor::platform::x11
