#include "platform/linux/x11_selection_owner.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "base/utf8.h"

namespace brindlemoor::platform::x11 {
namespace {

// STRING is Latin-1: characters beyond it cannot be sent and become '?'.
base::Bytes utf8ToLatin1(const base::Bytes& utf8) {
  base::Bytes out;
  out.reserve(utf8.size());
  for (std::string_view rest = base::asText(utf8); !rest.empty();) {
    base::DecodedRune d = base::decodeRune(rest);
    out.push_back(d.rune <= 0xFF ? static_cast<std::uint8_t>(d.rune) : '?');
    rest.remove_prefix(d.size);
  }
  return out;
}

void drainWakeFd(int fd) {
  std::uint64_t value;
  [[maybe_unused]] ssize_t n = read(fd, &value, sizeof value);
}

}  // namespace

base::Result<std::unique_ptr<SelectionOwner>> SelectionOwner::Start(const ClipboardLimits& limits) {
  auto display = openDisplay();
  if (!display) return base::fail(display.error());
  int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) return base::fail("cannot create the clipboard owner's wake-up descriptor");
  std::unique_ptr<SelectionOwner> owner(new SelectionOwner(std::move(*display), wakeFd, limits));
  owner->thread_ = std::thread([o = owner.get()] { o->run(); });
  return owner;
}

SelectionOwner::SelectionOwner(DisplayPtr display, int wakeFd, const ClipboardLimits& limits)
    : display_(std::move(display)),
      atoms_(Atoms::intern(display_.get())),
      wakeFd_(wakeFd),
      limits_(limits) {
  window_ = createTransferWindow(display_.get());
  chunk_ = maxPropertyChunk(display_.get());
  XFlush(display_.get());
}

SelectionOwner::~SelectionOwner() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  if (!connectionLost(display_.get())) XDestroyWindow(display_.get(), window_);
  close(wakeFd_);
}

base::Status SelectionOwner::Own(std::shared_ptr<const Offer> offer) {
  auto request = std::make_shared<Request>();
  request->offer = std::move(offer);
  auto done = request->done.get_future();
  {
    std::lock_guard lock(mu_);
    if (stopping_) return base::fail("clipboard is shutting down");
    requests_.push_back(request);
  }
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
  // The owner thread answers within one reply timeout; the margin covers a busy machine.
  if (done.wait_for(limits_.replyTimeout * 2 + std::chrono::seconds(1)) ==
      std::future_status::ready) {
    return done.get();
  }
  {
    std::lock_guard lock(mu_);
    if (request->state != Request::State::Claimed) {
      // Reported as failed, so it must never happen: a paste that lands later would surprise
      // the user and come back as a new clip.
      request->state = Request::State::Abandoned;
      std::erase(requests_, request);
      return base::fail("clipboard owner thread is not responding");
    }
  }
  // Claimed: the owner thread is setting the selection now, one round trip from its answer.
  return done.get();
}

void SelectionOwner::run() {
  Display* d = display_.get();
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) break;
    }
    takeRequests();
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      handle(event);
    }
    dropTransfers([now = Clock::now()](const Transfer& t) { return t.deadline <= now; });
    if (!waitReadable(d, wakeFd_, nextTimeout())) break;
    drainWakeFd(wakeFd_);
  }
  // Whatever is still waiting learns that nothing will happen, and nothing new is queued.
  std::lock_guard lock(mu_);
  stopping_ = true;
  for (auto& request : requests_) request->done.set_value(base::fail("clipboard is shutting down"));
  requests_.clear();
}

void SelectionOwner::takeRequests() {
  for (;;) {
    std::shared_ptr<Request> request;
    {
      std::lock_guard lock(mu_);
      if (requests_.empty()) return;
      request = std::move(requests_.front());
      requests_.pop_front();
    }
    request->done.set_value(own(*request));
  }
}

bool SelectionOwner::claim(Request& request) {
  std::lock_guard lock(mu_);
  if (request.state == Request::State::Abandoned) return false;
  request.state = Request::State::Claimed;
  return true;
}

base::Status SelectionOwner::own(Request& request) {
  Display* d = display_.get();
  // Ownership needs a real server time (not CurrentTime), so that requests and clears can be
  // ordered against it. Events that arrive meanwhile are served as usual.
  auto now = serverTime(d, window_, atoms_.clock, Clock::now() + limits_.replyTimeout,
                        [this](XEvent& e) { handle(e); });
  if (!now) return base::fail("cannot get the X server time");
  // Serving those events may have taken longer than the writer was willing to wait.
  if (!claim(request)) return base::fail("clipboard write was withdrawn");
  XSetSelectionOwner(d, atoms_.clipboard, window_, *now);
  if (XGetSelectionOwner(d, atoms_.clipboard) != window_) {
    return base::fail("cannot take ownership of the clipboard");
  }
  offer_ = std::move(request.offer);
  ownedSince_ = *now;
  latin1_.reset();
  return {};
}

void SelectionOwner::handle(XEvent& event) {
  switch (event.type) {
    case SelectionRequest:
      serve(event.xselectionrequest);
      break;
    case SelectionClear:
      if (event.xselectionclear.window == window_ &&
          event.xselectionclear.selection == atoms_.clipboard) {
        offer_.reset();  // pieces already promised to requestors are still sent
        latin1_.reset();
      }
      break;
    case PropertyNotify:
      if (event.xproperty.state == PropertyDelete) {
        advance(event.xproperty.window, event.xproperty.atom);
      }
      break;
    case DestroyNotify: {
      Window gone = event.xdestroywindow.window;
      dropTransfers([gone](const Transfer& t) { return t.requestor == gone; });
      break;
    }
    default:
      break;
  }
}

void SelectionOwner::serve(const XSelectionRequestEvent& request) {
  // Clients from before ICCCM 2 send no property: the answer then goes to the target's name.
  const Atom property = request.property != None ? request.property : request.target;
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = answer(request, property) ? property : None;
  XSendEvent(display_.get(), request.requestor, False, NoEventMask,
             reinterpret_cast<XEvent*>(&reply));
  XFlush(display_.get());
}

bool SelectionOwner::answer(const XSelectionRequestEvent& request, Atom property) {
  Display* d = display_.get();
  // Requests are not refused for their time stamp: the server only routes requests to the
  // current owner, and requestors that send stale times would otherwise get nothing.
  if (request.selection != atoms_.clipboard || request.owner != window_ || !offer_) return false;

  if (request.target == atoms_.targets) {
    std::vector<long> targets = {static_cast<long>(atoms_.targets),
                                 static_cast<long>(atoms_.timestamp)};
    if (offer_->kind == Offer::Kind::Text) {
      for (Atom a : {atoms_.utf8String, atoms_.string, atoms_.text}) targets.push_back(long(a));
    } else {
      targets.push_back(static_cast<long>(atoms_.png));
    }
    // Format-32 data goes to Xlib as an array of long, whatever the size of long.
    XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.data()),
                    static_cast<int>(targets.size()));
    return true;
  }
  if (request.target == atoms_.timestamp) {
    const long time = static_cast<long>(ownedSince_);
    XChangeProperty(d, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&time), 1);
    return true;
  }
  Atom type = None;
  auto data = formFor(request.target, type);
  if (!data) return false;
  send(request.requestor, property, type, std::move(data));
  return true;
}

std::shared_ptr<const base::Bytes> SelectionOwner::formFor(Atom target, Atom& type) {
  // The data lives as long as the offer or a transfer needs it.
  auto alias = [this](const base::Bytes& bytes) {
    return std::shared_ptr<const base::Bytes>(offer_, &bytes);
  };
  if (offer_->kind == Offer::Kind::Png) {
    if (target != atoms_.png) return nullptr;
    type = atoms_.png;
    return alias(offer_->data);
  }
  if (target == atoms_.utf8String || target == atoms_.text) {
    type = atoms_.utf8String;
    return alias(offer_->data);
  }
  if (target == atoms_.string) {
    if (!latin1_) latin1_ = std::make_shared<const base::Bytes>(utf8ToLatin1(offer_->data));
    type = atoms_.string;
    return latin1_;
  }
  return nullptr;
}

void SelectionOwner::send(Window requestor, Atom property, Atom type,
                          std::shared_ptr<const base::Bytes> data) {
  Display* d = display_.get();
  if (data->size() <= chunk_) {
    XChangeProperty(d, requestor, property, type, 8, PropModeReplace, data->data(),
                    static_cast<int>(data->size()));
    return;
  }
  // Too big for one request: announce INCR with the size, then hand out one piece each time
  // the requestor deletes the property. Property deletions on its window must reach us from
  // before it can see the announcement.
  XSelectInput(d, requestor, PropertyChangeMask | StructureNotifyMask);
  const long size = static_cast<long>(std::min<std::size_t>(data->size(), 0x7FFFFFFF));
  XChangeProperty(d, requestor, property, atoms_.incr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  transfers_.push_back(Transfer{requestor, property, type, std::move(data), 0, false,
                                Clock::now() + limits_.replyTimeout});
}

void SelectionOwner::advance(Window window, Atom property) {
  auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
    return t.requestor == window && t.property == property;
  });
  if (it == transfers_.end()) return;
  Display* d = display_.get();
  if (it->finished) {  // the requestor took the closing piece
    dropTransfers(
        [&](const Transfer& t) { return t.requestor == window && t.property == property; });
    return;
  }
  const std::size_t piece = std::min(chunk_, it->data->size() - it->sent);
  XChangeProperty(d, window, property, it->type, 8, PropModeReplace, it->data->data() + it->sent,
                  static_cast<int>(piece));
  it->sent += piece;
  it->finished = piece == 0;
  it->deadline = Clock::now() + limits_.replyTimeout;
  XFlush(d);
}

void SelectionOwner::dropTransfers(const std::function<bool(const Transfer&)>& which) {
  std::vector<Window> released;
  std::erase_if(transfers_, [&](const Transfer& t) {
    if (!which(t)) return false;
    released.push_back(t.requestor);
    return true;
  });
  for (Window w : released) {
    const bool stillUsed = std::any_of(transfers_.begin(), transfers_.end(),
                                       [w](const Transfer& t) { return t.requestor == w; });
    if (!stillUsed) XSelectInput(display_.get(), w, NoEventMask);
  }
}

std::chrono::milliseconds SelectionOwner::nextTimeout() const {
  if (transfers_.empty()) return std::chrono::milliseconds(-1);
  auto earliest =
      std::min_element(transfers_.begin(), transfers_.end(),
                       [](const Transfer& a, const Transfer& b) { return a.deadline < b.deadline; })
          ->deadline;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace brindlemoor::platform::x11
