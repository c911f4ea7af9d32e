#pragma once
// The open event streams of one server. Each stream holds a worker for as long as it is open, so
// their number is capped: a stream opened past the cap closes the oldest one (a page that
// reloads leaves its old stream behind until a write to it fails), and calls always keep workers
// of their own. Closing all of them ends every stream at once when the server stops.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "bridge/events.h"

namespace brindlemoor::bridge {

class EventStreams {
 public:
  EventStreams(EventHub& hub, size_t maxStreams);

  // A subscription for a new stream; null once CloseAll has run.
  std::shared_ptr<EventHub::Subscription> Open();
  // Called when a stream ends, for whatever reason.
  void Release(const std::shared_ptr<EventHub::Subscription>& subscription);
  // Closes every open stream and refuses new ones.
  void CloseAll();

 private:
  EventHub& hub_;
  const size_t maxStreams_;
  std::mutex mu_;
  std::deque<std::shared_ptr<EventHub::Subscription>> open_;  // oldest first
  bool closed_ = false;
};

}  // namespace brindlemoor::bridge
