#pragma once
// Owns the CLIPBOARD selection for the program's own writes: a thread with its own X connection
// takes ownership and serves every requestor (TARGETS, TIMESTAMP, the text or PNG forms, large
// content piece by piece) until another client takes the selection over. A requestor that stops
// taking pieces is dropped after the reply timeout; it never holds up anyone else.

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clipboard_backend.h"
#include "platform/linux/x11_display.h"

namespace brindlemoor::platform::x11 {

// What the program puts on the clipboard: a UTF-8 text or a PNG image.
struct Offer {
  enum class Kind { Text, Png };
  Kind kind = Kind::Text;
  base::Bytes data;
};

class SelectionOwner {
 public:
  static base::Result<std::unique_ptr<SelectionOwner>> Start(const ClipboardLimits& limits);
  ~SelectionOwner();

  // Takes the selection with `offer`; returns once the server has made us the owner. A request
  // the owner thread has not taken up within its time is withdrawn and fails: the write it
  // stands for never happens later.
  base::Status Own(std::shared_ptr<const Offer> offer);

 private:
  struct Request {
    // Guarded by mu_. The owner thread claims a request right before it takes the selection;
    // Own abandons one that is not claimed yet when its wait runs out.
    enum class State { Waiting, Claimed, Abandoned };
    std::shared_ptr<const Offer> offer;
    std::promise<base::Status> done;
    State state = State::Waiting;
  };
  // One piece-by-piece answer in progress.
  struct Transfer {
    Window requestor = None;
    Atom property = None;
    Atom type = None;
    std::shared_ptr<const base::Bytes> data;
    std::size_t sent = 0;
    bool finished = false;  // the empty closing piece is written
    Clock::time_point deadline;
  };

  SelectionOwner(DisplayPtr display, int wakeFd, const ClipboardLimits& limits);
  void run();
  void takeRequests();
  base::Status own(Request& request);
  // False when the request was abandoned; otherwise it is claimed and can no longer be.
  bool claim(Request& request);
  void handle(XEvent& event);
  void serve(const XSelectionRequestEvent& request);
  bool answer(const XSelectionRequestEvent& request, Atom property);
  void send(Window requestor, Atom property, Atom type, std::shared_ptr<const base::Bytes> data);
  void advance(Window window, Atom property);
  void dropTransfers(const std::function<bool(const Transfer&)>& which);
  std::chrono::milliseconds nextTimeout() const;
  std::shared_ptr<const base::Bytes> formFor(Atom target, Atom& type);

  DisplayPtr display_;
  Atoms atoms_;
  Window window_ = None;
  int wakeFd_ = -1;
  ClipboardLimits limits_;
  std::size_t chunk_ = 0;

  // Owner thread only.
  std::shared_ptr<const Offer> offer_;
  Time ownedSince_ = CurrentTime;
  std::shared_ptr<const base::Bytes> latin1_;  // STRING form of the current text, made once
  std::vector<Transfer> transfers_;

  std::mutex mu_;
  std::deque<std::shared_ptr<Request>> requests_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace brindlemoor::platform::x11
