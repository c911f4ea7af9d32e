#include "platform/linux/x11_selection_reader.h"

#include <fmt/format.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stop_token>

#include "base/utf8.h"
#include "clipboard/dib.h"

namespace brindlemoor::platform::x11 {
namespace {

// TARGETS lists are a few dozen atoms; anything bigger is not a target list.
constexpr std::size_t kMaxTargetsBytes = 64 * 1024;
// The concealed hint's value is one short word; anything bigger is not the hint.
constexpr std::size_t kMaxHintBytes = 1024;
constexpr std::string_view kConcealedValue = "secret";
// A transfer as a whole, however steadily the owner keeps sending, ends within this many
// reply timeouts (and sooner at the read's own deadline).
constexpr int kTransferTimeouts = 30;
constexpr const char* kConnectionLost = "lost the connection to the X server";

void signalFd(int fd) {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

void drainFd(int fd) {
  std::uint64_t value;
  [[maybe_unused]] ssize_t n = read(fd, &value, sizeof value);
}

// For the length of one read: the reader's wake-up descriptor becomes readable as soon as the
// read's stop is requested, which ends any wait of the read. It is left drained afterwards.
class StopWake {
 public:
  StopWake(int fd, const std::stop_token& stop) : fd_(fd) {
    drainFd(fd_);
    callback_.emplace(stop, Signal{fd});
  }
  ~StopWake() {
    callback_.reset();  // waits for a callback running on another thread
    drainFd(fd_);
  }
  StopWake(const StopWake&) = delete;
  StopWake& operator=(const StopWake&) = delete;

 private:
  struct Signal {
    int fd;
    void operator()() const { signalFd(fd); }
  };
  int fd_;
  std::optional<std::stop_callback<Signal>> callback_;
};

std::string latin1ToUtf8(const base::Bytes& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t c : bytes) base::appendUtf8(out, c);
  return out;
}

base::Error tooLarge(std::size_t maxBytes) {
  return base::Error::withCause(fmt::format("clipboard content exceeds {} bytes", maxBytes),
                                platform::ErrContentTooLarge());
}

bool contains(const std::vector<Atom>& atoms, Atom atom) {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

// The error of a read that another copy overtook: the clipboard changed hands between its steps.
const base::Error& errSuperseded() {
  static const base::Error superseded =
      base::Error::sentinel("another copy took the clipboard during the read");
  return superseded;
}

// A read that another copy overtook gives nothing rather than what it got: its answers may come
// from the two owners (one's target list, the other's bytes under a name they are not), and the
// newer copy's own change notification reads that copy whole.
template <typename T>
base::Result<T> unlessSuperseded(base::Result<T> result) {
  if (!result && base::is(result.error(), errSuperseded())) return T{};
  return result;
}

}  // namespace

base::Result<std::unique_ptr<SelectionReader>> SelectionReader::Open(
    const ClipboardLimits& limits) {
  auto display = openDisplay();
  if (!display) return base::fail(display.error());
  int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) return base::fail("cannot create the clipboard reader's wake-up descriptor");
  return std::unique_ptr<SelectionReader>(new SelectionReader(std::move(*display), wakeFd, limits));
}

SelectionReader::SelectionReader(DisplayPtr display, int wakeFd, const ClipboardLimits& limits)
    : display_(std::move(display)),
      atoms_(Atoms::intern(display_.get())),
      wakeFd_(wakeFd),
      limits_(limits) {
  Display* d = display_.get();
  window_ = createTransferWindow(d);
  // Every change of owner reaches this connection too, so that a read can tell when the copy
  // it reads is replaced half-way through.
  int errorBase = 0;
  if (XFixesQueryExtension(d, &fixesEventBase_, &errorBase)) {
    XFixesSelectSelectionInput(d, DefaultRootWindow(d), atoms_.clipboard,
                               XFixesSetSelectionOwnerNotifyMask);
  } else {
    fixesEventBase_ = -1;
  }
}

SelectionReader::~SelectionReader() {
  if (!connectionLost(display_.get())) XDestroyWindow(display_.get(), window_);
  close(wakeFd_);
}

void SelectionReader::replaceWindow() {
  if (connectionLost(display_.get())) return;
  XDestroyWindow(display_.get(), window_);
  window_ = createTransferWindow(display_.get());
  XSync(display_.get(), True);  // and forget whatever the old window still had queued
}

bool SelectionReader::isOwnerChange(const XEvent& event) const {
  return fixesEventBase_ >= 0 && event.type == fixesEventBase_ + XFixesSelectionNotify;
}

void SelectionReader::beginRead() {
  // Changes of owner before this read are not this read's concern: they, and any late answers
  // to earlier reads, are dropped once the server has sent them all.
  Display* d = display_.get();
  XSync(d, False);
  while (XPending(d) > 0) {
    XEvent stale;
    XNextEvent(d, &stale);
  }
}

base::Result<XEvent> SelectionReader::waitFor(const ReadBounds& bounds,
                                              Clock::time_point stepDeadline,
                                              const EventMatch& match, std::string_view what) {
  auto event =
      waitForEvent(display_.get(), std::min(stepDeadline, bounds.deadline),
                   [&](const XEvent& e) { return isOwnerChange(e) || match(e); }, {}, wakeFd_);
  if (!event) return base::fail(waitFailed(bounds, what));
  if (isOwnerChange(*event)) {
    // The old owner may still be answering into the window of this request.
    replaceWindow();
    return base::fail(errSuperseded());
  }
  return *event;
}

base::Error SelectionReader::waitFailed(const ReadBounds& bounds, std::string_view what) {
  if (connectionLost(display_.get())) return base::Error(kConnectionLost);
  // The owner may still be sending to the window of the abandoned request.
  replaceWindow();
  if (bounds.stop.stop_requested()) return platform::ErrReadStopped();
  const std::string message =
      Clock::now() >= bounds.deadline
          ? fmt::format("clipboard owner was too slow to hand over its content ({})", what)
          : fmt::format("clipboard owner did not answer in time ({})", what);
  return base::Error::withCause(message, platform::ErrOwnerTooSlow());
}

bool SelectionReader::hasOwner() {
  return XGetSelectionOwner(display_.get(), atoms_.clipboard) != None;
}

base::Result<std::optional<SelectionReader::Converted>> SelectionReader::convert(
    const ReadBounds& bounds, Atom target, std::size_t maxBytes) {
  Display* d = display_.get();
  const Atom property = atoms_.transfer;
  XDeleteProperty(d, window_, property);
  XConvertSelection(d, atoms_.clipboard, target, property, window_, CurrentTime);
  const auto transferDeadline = Clock::now() + kTransferTimeouts * limits_.replyTimeout;
  auto notify = waitFor(
      bounds, Clock::now() + limits_.replyTimeout,
      [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window_ &&
               e.xselection.selection == atoms_.clipboard && e.xselection.target == target;
      },
      "conversion request");
  if (!notify) return base::fail(notify.error());
  if (notify->xselection.property == None) return std::optional<Converted>{};

  const PropertyInfo info = propertyInfo(d, window_, property);
  if (info.type == None) return std::optional<Converted>{};
  if (info.type == atoms_.incr) return receiveIncr(bounds, property, maxBytes, transferDeadline);
  if (maxBytes != 0 && info.bytes > maxBytes) {
    XDeleteProperty(d, window_, property);
    return base::fail(tooLarge(maxBytes));
  }
  auto data = takeProperty(d, window_, property);
  if (!data) return std::optional<Converted>{};
  return std::optional<Converted>(Converted{data->type, std::move(data->data)});
}

base::Result<std::optional<SelectionReader::Converted>> SelectionReader::receiveIncr(
    const ReadBounds& bounds, Atom property, std::size_t maxBytes,
    Clock::time_point transferDeadline) {
  Display* d = display_.get();
  // The INCR property holds a lower bound of the size; deleting it asks for the first piece.
  auto announced = takeProperty(d, window_, property);
  const auto bound = announced ? items32(*announced) : std::vector<std::uint32_t>{};
  bool discard = maxBytes != 0 && !bound.empty() && bound[0] > maxBytes;
  Converted out;
  if (!discard && !bound.empty()) out.data.reserve(std::min<std::size_t>(bound[0], 1u << 26));
  XFlush(d);

  for (;;) {
    const auto stepDeadline = std::min(transferDeadline, Clock::now() + limits_.replyTimeout);
    auto event = waitFor(
        bounds, stepDeadline,
        [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window_ &&
                 e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
        },
        "incremental transfer");
    if (!event) return base::fail(event.error());
    const PropertyInfo piece = propertyInfo(d, window_, property);
    if (piece.type == None) continue;  // already gone again
    if (piece.bytes == 0) {            // the empty piece ends the transfer
      XDeleteProperty(d, window_, property);
      break;
    }
    if (discard || (maxBytes != 0 && out.data.size() + piece.bytes > maxBytes)) {
      // Over the limit: keep the owner going to its end without keeping what it sends.
      discard = true;
      base::Bytes().swap(out.data);
      XDeleteProperty(d, window_, property);
      continue;
    }
    auto data = takeProperty(d, window_, property);
    if (!data) continue;
    if (out.type == None) out.type = data->type;
    out.data.insert(out.data.end(), data->data.begin(), data->data.end());
  }
  XFlush(d);
  if (discard) return base::fail(tooLarge(maxBytes));
  return std::optional<Converted>(std::move(out));
}

base::Result<std::optional<std::vector<Atom>>> SelectionReader::offeredTargets(
    const ReadBounds& bounds) {
  auto converted = convert(bounds, atoms_.targets, kMaxTargetsBytes);
  if (!converted) return base::fail(converted.error());
  if (!*converted) return std::optional<std::vector<Atom>>{};
  PropertyData property{(*converted)->type, 32, std::move((*converted)->data)};
  std::vector<Atom> atoms;
  for (std::uint32_t item : items32(property)) atoms.push_back(item);
  if (auto allowed = refuseConcealed(bounds, atoms); !allowed) return base::fail(allowed.error());
  return std::optional<std::vector<Atom>>(std::move(atoms));
}

base::Status SelectionReader::refuseConcealed(const ReadBounds& bounds,
                                              const std::vector<Atom>& targets) {
  if (!contains(targets, atoms_.concealedHint)) return {};
  auto hint = convert(bounds, atoms_.concealedHint, kMaxHintBytes);
  if (!hint) {
    // A value too long to be "secret" is some other hint.
    if (base::is(hint.error(), platform::ErrContentTooLarge())) return {};
    return base::fail(hint.error());
  }
  if (*hint && base::asText((*hint)->data) == kConcealedValue) {
    return base::fail(platform::ErrConcealed());
  }
  return {};
}

base::Result<std::string> SelectionReader::ReadText(const ReadBounds& bounds) {
  std::lock_guard lock(mu_);
  if (connectionLost(display_.get())) return base::fail(kConnectionLost);
  StopWake wake(wakeFd_, bounds.stop);
  if (bounds.stop.stop_requested()) return base::fail(platform::ErrReadStopped());
  if (!hasOwner()) return std::string();
  beginRead();
  return unlessSuperseded(readText(bounds));
}

base::Result<std::string> SelectionReader::readText(const ReadBounds& bounds) {
  auto targets = offeredTargets(bounds);
  if (!targets) return base::fail(targets.error());
  // Some applications offer text only under its MIME names; those are read as UTF-8. An owner
  // that does not answer TARGETS is asked for the two classic forms blindly.
  std::vector<Atom> order;
  for (Atom target : {atoms_.utf8String, atoms_.plainUtf8, atoms_.string, atoms_.plain}) {
    bool classic = target == atoms_.utf8String || target == atoms_.string;
    if (*targets ? contains(**targets, target) : classic) order.push_back(target);
  }
  for (Atom target : order) {
    auto converted = convert(bounds, target, limits_.maxTextBytes);
    if (!converted) return base::fail(converted.error());
    if (!*converted) continue;
    base::Bytes& bytes = (*converted)->data;
    if ((*converted)->type == atoms_.string) return latin1ToUtf8(bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  return std::string();
}

base::Result<std::optional<ClipboardImage>> SelectionReader::ReadImage(const ReadBounds& bounds) {
  std::lock_guard lock(mu_);
  if (connectionLost(display_.get())) return base::fail(kConnectionLost);
  StopWake wake(wakeFd_, bounds.stop);
  if (bounds.stop.stop_requested()) return base::fail(platform::ErrReadStopped());
  if (!hasOwner()) return std::optional<ClipboardImage>{};
  beginRead();
  return unlessSuperseded(readImage(bounds));
}

base::Result<std::optional<ClipboardImage>> SelectionReader::readImage(const ReadBounds& bounds) {
  auto targets = offeredTargets(bounds);
  if (!targets) return base::fail(targets.error());
  if (!*targets) return std::optional<ClipboardImage>{};
  if (contains(**targets, atoms_.png)) {
    auto converted = convert(bounds, atoms_.png, limits_.maxImageBytes);
    if (!converted) return base::fail(converted.error());
    if (!*converted) return std::optional<ClipboardImage>{};
    return ClipboardImage{ImageFormat::Png, std::move((*converted)->data)};
  }
  for (Atom target : {atoms_.bmp, atoms_.xbmp, atoms_.xmsbmp}) {
    if (!contains(**targets, target)) continue;
    auto converted = convert(bounds, target, limits_.maxImageBytes);
    if (!converted) return base::fail(converted.error());
    if (!*converted) return std::optional<ClipboardImage>{};
    auto dib = clipboard::bmpFileToDib((*converted)->data);
    if (!dib) return base::fail("clipboard BMP image cannot be read");
    return ClipboardImage{ImageFormat::Dib, std::move(*dib)};
  }
  return std::optional<ClipboardImage>{};
}

}  // namespace brindlemoor::platform::x11
