#include "platform/linux/x11_selection_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "clipboard/dib.h"

namespace brindlemoor::platform::x11 {
namespace {

// TARGETS lists are a few dozen atoms; anything bigger is not a target list.
constexpr std::size_t kMaxTargetsBytes = 64 * 1024;
// A transfer as a whole, however steadily the owner keeps sending, ends within this many
// reply timeouts.
constexpr int kTransferTimeouts = 30;
constexpr const char* kConnectionLost = "lost the connection to the X server";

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

}  // namespace

base::Result<std::unique_ptr<SelectionReader>> SelectionReader::Open(
    const ClipboardLimits& limits) {
  auto display = openDisplay();
  if (!display) return base::fail(display.error());
  return std::unique_ptr<SelectionReader>(new SelectionReader(std::move(*display), limits));
}

SelectionReader::SelectionReader(DisplayPtr display, const ClipboardLimits& limits)
    : display_(std::move(display)), atoms_(Atoms::intern(display_.get())), limits_(limits) {
  window_ = createTransferWindow(display_.get());
}

SelectionReader::~SelectionReader() {
  if (!connectionLost(display_.get())) XDestroyWindow(display_.get(), window_);
}

void SelectionReader::replaceWindow() {
  if (connectionLost(display_.get())) return;
  XDestroyWindow(display_.get(), window_);
  window_ = createTransferWindow(display_.get());
  XSync(display_.get(), True);  // and forget whatever the old window still had queued
}

base::Error SelectionReader::timeout(std::string_view what) {
  if (connectionLost(display_.get())) return base::Error(kConnectionLost);
  replaceWindow();
  return base::Error(fmt::format("clipboard owner did not answer in time ({})", what));
}

bool SelectionReader::hasOwner() {
  return XGetSelectionOwner(display_.get(), atoms_.clipboard) != None;
}

base::Result<std::optional<SelectionReader::Converted>> SelectionReader::convert(
    Atom target, std::size_t maxBytes) {
  Display* d = display_.get();
  const Atom property = atoms_.transfer;
  XDeleteProperty(d, window_, property);
  XConvertSelection(d, atoms_.clipboard, target, property, window_, CurrentTime);
  const auto transferDeadline = Clock::now() + kTransferTimeouts * limits_.replyTimeout;
  auto notify = waitForEvent(d, Clock::now() + limits_.replyTimeout, [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == window_ &&
           e.xselection.selection == atoms_.clipboard && e.xselection.target == target;
  });
  if (!notify) return base::fail(timeout("conversion request"));
  if (notify->xselection.property == None) return std::optional<Converted>{};

  const PropertyInfo info = propertyInfo(d, window_, property);
  if (info.type == None) return std::optional<Converted>{};
  if (info.type == atoms_.incr) return receiveIncr(property, maxBytes, transferDeadline);
  if (maxBytes != 0 && info.bytes > maxBytes) {
    XDeleteProperty(d, window_, property);
    return base::fail(tooLarge(maxBytes));
  }
  auto data = takeProperty(d, window_, property);
  if (!data) return std::optional<Converted>{};
  return std::optional<Converted>(Converted{data->type, std::move(data->data)});
}

base::Result<std::optional<SelectionReader::Converted>> SelectionReader::receiveIncr(
    Atom property, std::size_t maxBytes, Clock::time_point transferDeadline) {
  Display* d = display_.get();
  // The INCR property holds a lower bound of the size; deleting it asks for the first piece.
  auto announced = takeProperty(d, window_, property);
  const auto bound = announced ? items32(*announced) : std::vector<std::uint32_t>{};
  bool discard = maxBytes != 0 && !bound.empty() && bound[0] > maxBytes;
  Converted out;
  if (!discard && !bound.empty()) out.data.reserve(std::min<std::size_t>(bound[0], 1u << 26));
  XFlush(d);

  for (;;) {
    const auto deadline = std::min(transferDeadline, Clock::now() + limits_.replyTimeout);
    auto event = waitForEvent(d, deadline, [&](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == window_ &&
             e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
    });
    if (!event) return base::fail(timeout("incremental transfer"));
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

base::Result<std::optional<std::vector<Atom>>> SelectionReader::offeredTargets() {
  auto converted = convert(atoms_.targets, kMaxTargetsBytes);
  if (!converted) return base::fail(converted.error());
  if (!*converted) return std::optional<std::vector<Atom>>{};
  PropertyData property{(*converted)->type, 32, std::move((*converted)->data)};
  std::vector<Atom> atoms;
  for (std::uint32_t item : items32(property)) atoms.push_back(item);
  return std::optional<std::vector<Atom>>(std::move(atoms));
}

base::Result<std::string> SelectionReader::ReadText() {
  std::lock_guard lock(mu_);
  if (connectionLost(display_.get())) return base::fail(kConnectionLost);
  if (!hasOwner()) return std::string();
  auto targets = offeredTargets();
  if (!targets) return base::fail(targets.error());
  // Some applications offer text only under its MIME names; those are read as UTF-8. An owner
  // that does not answer TARGETS is asked for the two classic forms blindly.
  std::vector<Atom> order;
  for (Atom target : {atoms_.utf8String, atoms_.plainUtf8, atoms_.string, atoms_.plain}) {
    bool classic = target == atoms_.utf8String || target == atoms_.string;
    if (*targets ? contains(**targets, target) : classic) order.push_back(target);
  }
  for (Atom target : order) {
    auto converted = convert(target, limits_.maxTextBytes);
    if (!converted) return base::fail(converted.error());
    if (!*converted) continue;
    base::Bytes& bytes = (*converted)->data;
    if ((*converted)->type == atoms_.string) return latin1ToUtf8(bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  return std::string();
}

base::Result<std::optional<ClipboardImage>> SelectionReader::ReadImage() {
  std::lock_guard lock(mu_);
  if (connectionLost(display_.get())) return base::fail(kConnectionLost);
  if (!hasOwner()) return std::optional<ClipboardImage>{};
  auto targets = offeredTargets();
  if (!targets) return base::fail(targets.error());
  if (!*targets) return std::optional<ClipboardImage>{};
  if (contains(**targets, atoms_.png)) {
    auto converted = convert(atoms_.png, limits_.maxImageBytes);
    if (!converted) return base::fail(converted.error());
    if (!*converted) return std::optional<ClipboardImage>{};
    return ClipboardImage{ImageFormat::Png, std::move((*converted)->data)};
  }
  for (Atom target : {atoms_.bmp, atoms_.xbmp, atoms_.xmsbmp}) {
    if (!contains(**targets, target)) continue;
    auto converted = convert(target, limits_.maxImageBytes);
    if (!converted) return base::fail(converted.error());
    if (!*converted) return std::optional<ClipboardImage>{};
    auto dib = clipboard::bmpFileToDib((*converted)->data);
    if (!dib) return base::fail("clipboard BMP image cannot be read");
    return ClipboardImage{ImageFormat::Dib, std::move(*dib)};
  }
  return std::optional<ClipboardImage>{};
}

}  // namespace brindlemoor::platform::x11
