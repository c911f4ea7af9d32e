// Another application on the X display, for the clipboard tests: it takes CLIPBOARD with the
// targets it is given and answers requests at a chosen pace, so that a test can play a password
// manager that marks its copy concealed, an owner that answers slowly or dribbles its content,
// or one that never answers (things xclip, with its single target, cannot do).
//
// Usage: x11_test_owner [--pace PACE] [--delay-ms N] [--piece-bytes N]
//                       [--hand-over-at N --then TARGET=TEXT|TARGET=@FILE]
//                       TARGET=TEXT|TARGET=@FILE...
//   prompt   answers at once; content too big for one request goes in pieces (the default)
//   slow     answers each request after the delay
//   dribble  answers through an incremental transfer, one piece of --piece-bytes per delay
//   silent   never answers
//   stall    announces an incremental transfer and then sends nothing
// TARGETS is answered (with the pace) and lists the given targets.
// --hand-over-at N: on the N-th TARGETS request it hands the clipboard, before it answers, to a
// second copy of its own that offers the --then target and, as xclip does, answers any target
// asked for with that content: a copy replaced while another client is reading it.
//
// It reports on standard output, one line each: "owning" once it owns the selection, "handed
// over" after the hand-over, "request TARGET" for each request, "piece N" for each piece of
// content it sends incrementally, and "lost" when another client takes the selection, after
// which it exits 0. SIGTERM and SIGINT
// end it too (status 0). Bad usage or no display: a message on standard error and status 2.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "termination_fd.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

enum class Pace { Prompt, Slow, Dribble, Silent, Stall };

struct Options {
  Pace pace = Pace::Prompt;
  std::chrono::milliseconds delay{0};
  std::size_t pieceBytes = 64 * 1024;
  std::vector<std::pair<std::string, Bytes>> targets;
  int handOverAt = 0;  // 0: never
  std::vector<std::pair<std::string, Bytes>> then;
};

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr, "x11_test_owner: %s\n", problem.c_str());
  std::exit(2);
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// TARGET=TEXT, or TARGET=@FILE for the file's bytes.
std::pair<std::string, Bytes> targetValue(std::string_view arg) {
  const auto eq = arg.find('=');
  if (eq == std::string_view::npos || eq == 0)
    usage("expected TARGET=VALUE, got " + std::string(arg));
  const std::string_view text = arg.substr(eq + 1);
  Bytes data;
  if (text.starts_with("@")) {
    std::ifstream in(std::string(text.substr(1)), std::ios::binary);
    if (!in) usage("cannot read " + std::string(text.substr(1)));
    data.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    data.assign(text.begin(), text.end());
  }
  return {std::string(arg.substr(0, eq)), std::move(data)};
}

Options parse(int argc, char** argv) {
  static const std::map<std::string_view, Pace> paces = {{"prompt", Pace::Prompt},
                                                         {"slow", Pace::Slow},
                                                         {"dribble", Pace::Dribble},
                                                         {"silent", Pace::Silent},
                                                         {"stall", Pace::Stall}};
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) usage(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--pace") {
      auto found = paces.find(value());
      if (found == paces.end()) usage("unknown pace");
      options.pace = found->second;
    } else if (arg == "--delay-ms") {
      options.delay = std::chrono::milliseconds(std::stol(std::string(value())));
    } else if (arg == "--piece-bytes") {
      options.pieceBytes = std::max<std::size_t>(1, std::stoul(std::string(value())));
    } else if (arg == "--hand-over-at") {
      options.handOverAt = std::max(1, std::stoi(std::string(value())));
    } else if (arg == "--then") {
      options.then.push_back(targetValue(value()));
    } else {
      options.targets.push_back(targetValue(arg));
    }
  }
  if (options.handOverAt > 0 && options.then.size() != 1) usage("--hand-over-at needs one --then");
  if (options.targets.empty()) usage("no targets given");
  return options;
}

// Requestors may close their window while an answer is on its way; that is no reason to stop.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

class Owner {
 public:
  Owner(Display* display, Options options) : d_(display), options_(std::move(options)) {
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
    targets_ = XInternAtom(d_, "TARGETS", False);
    incr_ = XInternAtom(d_, "INCR", False);
    for (auto& [name, data] : options_.targets) {
      content_[XInternAtom(d_, name.c_str(), False)] = data;
    }
    for (auto& [name, data] : options_.then) {
      handedOverContent_[XInternAtom(d_, name.c_str(), False)] = data;
    }
    long words = XExtendedMaxRequestSize(d_);
    if (words == 0) words = XMaxRequestSize(d_);
    maxDirect_ = static_cast<std::size_t>(words) * 4 - 1024;
  }

  bool takeSelection() {
    XSetSelectionOwner(d_, clipboard_, window_, CurrentTime);
    return XGetSelectionOwner(d_, clipboard_) == window_;
  }

  // Serves until the selection is lost (true) or a signal arrives on `signalFd` (false).
  bool serve(int signalFd) {
    for (;;) {
      while (XPending(d_) > 0) {
        XEvent event;
        XNextEvent(d_, &event);
        // A hand-over clears the first copy's window, which is no loss.
        if (event.type == SelectionClear && event.xselectionclear.window == window_) return true;
        if (event.type == SelectionRequest) onRequest(event.xselectionrequest);
        if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
          onDelete(event.xproperty.window, event.xproperty.atom);
        }
      }
      runDue();
      // Writing can take events in from the connection too; poll would not see those.
      XFlush(d_);
      if (XPending(d_) > 0) continue;
      pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {signalFd, POLLIN, 0}};
      if (poll(fds, 2, msUntilNextDue()) < 0) continue;
      if (fds[1].revents & POLLIN) return false;
      if (fds[0].revents & (POLLERR | POLLHUP)) return true;
    }
  }

 private:
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    const Bytes* data;
    std::size_t sent = 0;
    bool finished = false;                 // the empty closing piece is out
    std::optional<Clock::time_point> due;  // when the next piece goes, once asked for
  };
  struct Delayed {
    XSelectionRequestEvent request;
    Clock::time_point due;
  };

  std::string nameOf(Atom atom) {
    char* name = XGetAtomName(d_, atom);
    std::string text = name != nullptr ? name : "?";
    if (name != nullptr) XFree(name);
    return text;
  }

  void onRequest(const XSelectionRequestEvent& request) {
    say("request " + nameOf(request.target));
    if (options_.pace == Pace::Silent) return;
    if (options_.pace == Pace::Slow) {
      delayed_.push_back({request, Clock::now() + options_.delay});
      return;
    }
    answer(request);
  }

  void answer(const XSelectionRequestEvent& request) {
    const Atom property = request.property != None ? request.property : request.target;
    bool ok = true;
    const std::map<Atom, Bytes>& offered = handedOver_ ? handedOverContent_ : content_;
    if (request.target == targets_) {
      std::vector<long> atoms = {static_cast<long>(targets_)};
      for (auto& entry : offered) atoms.push_back(static_cast<long>(entry.first));
      XChangeProperty(d_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(atoms.data()),
                      static_cast<int>(atoms.size()));
      // Before the answer, so that the reader's next request meets the second copy.
      if (++targetsAnswered_ == options_.handOverAt) handOver();
    } else if (auto found = offered.find(request.target); found != offered.end()) {
      send(request.requestor, property, request.target, found->second);
    } else if (handedOver_) {
      send(request.requestor, property, request.target, handedOverContent_.begin()->second);
    } else {
      ok = false;
    }
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = ok ? property : None;
    reply.time = request.time;
    XSendEvent(d_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  void handOver() {
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d_, clipboard_, window_, CurrentTime);
    handedOver_ = true;
    say("handed over");
  }

  void send(Window requestor, Atom property, Atom type, const Bytes& data) {
    const bool incremental =
        options_.pace == Pace::Dribble || options_.pace == Pace::Stall || data.size() > maxDirect_;
    if (!incremental) {
      XChangeProperty(d_, requestor, property, type, 8, PropModeReplace, data.data(),
                      static_cast<int>(data.size()));
      return;
    }
    // Deleting the announcement asks for the first piece, so deletions must reach us first.
    if (options_.pace != Pace::Stall) {
      XSelectInput(d_, requestor, PropertyChangeMask);
      transfers_.push_back(Transfer{requestor, property, type, &data, 0, false, std::nullopt});
    }
    const long size = static_cast<long>(data.size());
    XChangeProperty(d_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
  }

  void onDelete(Window window, Atom property) {
    auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
      return t.requestor == window && t.property == property;
    });
    if (it == transfers_.end()) return;
    if (it->finished) {
      transfers_.erase(it);
      return;
    }
    const bool paced = options_.pace == Pace::Dribble;
    it->due = Clock::now() + (paced ? options_.delay : std::chrono::milliseconds(0));
  }

  void runDue() {
    const auto now = Clock::now();
    while (!delayed_.empty() && delayed_.front().due <= now) {
      answer(delayed_.front().request);
      delayed_.erase(delayed_.begin());
    }
    for (Transfer& t : transfers_) {
      if (!t.due || *t.due > now) continue;
      t.due.reset();
      const std::size_t limit = options_.pace == Pace::Dribble ? options_.pieceBytes : maxDirect_;
      const std::size_t piece = std::min(limit, t.data->size() - t.sent);
      XChangeProperty(d_, t.requestor, t.property, t.type, 8, PropModeReplace,
                      t.data->data() + t.sent, static_cast<int>(piece));
      t.sent += piece;
      t.finished = piece == 0;
      if (piece > 0) say("piece " + std::to_string(++pieces_));
    }
  }

  int msUntilNextDue() const {
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point due) { next = next ? std::min(*next, due) : due; };
    for (const Delayed& d : delayed_) consider(d.due);
    for (const Transfer& t : transfers_) {
      if (t.due) consider(*t.due);
    }
    if (!next) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }

  Display* d_;
  Options options_;
  Window window_ = None;
  Atom clipboard_ = None, targets_ = None, incr_ = None;
  std::map<Atom, Bytes> content_;
  std::map<Atom, Bytes> handedOverContent_;  // the second copy's one target
  bool handedOver_ = false;
  int targetsAnswered_ = 0;
  std::size_t maxDirect_ = 0;
  std::vector<Delayed> delayed_;
  std::vector<Transfer> transfers_;
  int pieces_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  const int signalFd = brindlemoor::testtools::terminationSignalFd();

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) usage("cannot open the X display");
  XSetErrorHandler(ignoreErrors);
  Owner owner(display, std::move(options));
  if (!owner.takeSelection()) usage("cannot take CLIPBOARD");
  say("owning");
  if (owner.serve(signalFd)) say("lost");
  XCloseDisplay(display);
  return 0;
}
