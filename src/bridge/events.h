#pragma once
// Events from the back end to the page: a fan-out of named events with an optional JSON payload
// to every open events stream. Some events are sticky: a stream that opens after one was emitted
// still receives it once, first, so a page that loads late learns what it missed.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/page_events.h"

namespace brindlemoor::bridge {

class EventHub {
 public:
  // One open stream's queue of events, each already in its wire form (the JSON object
  // {"name": ..., "payload": ...}, payload null when absent).
  class Subscription {
   public:
    // Waits up to `timeout` for the next event; nothing when the wait timed out or the hub closed.
    std::optional<std::string> Next(std::chrono::milliseconds timeout);
    bool closed() const;

   private:
    friend class EventHub;
    // Queues one event, dropping the oldest when the reader has fallen too far behind.
    void deliver(std::string event);
    // Wakes the reader; Next answers nothing from now on.
    void close();

    mutable std::mutex mu_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
    bool closed_ = false;
  };

  explicit EventHub(std::set<std::string, std::less<>> stickyNames = {
                        std::string(app::kSecretModeEvent), std::string(app::kIndexingEvent)});

  // Delivers the event to every open subscription and never blocks on a slow reader (a
  // subscription holding more than a bounded number of unread events drops its oldest). A sticky
  // event is also kept (the latest of each name) for subscriptions still to come.
  void Emit(std::string_view name,
            const std::optional<nlohmann::ordered_json>& payload = std::nullopt);

  // A new subscription, primed with the sticky events emitted so far.
  std::shared_ptr<Subscription> Subscribe();
  // Removes the subscription and closes it, so a reader waiting in Next wakes at once.
  void Unsubscribe(const std::shared_ptr<Subscription>& subscription);

  // Ends every stream (shutdown); later subscriptions start closed.
  void Close();

 private:
  std::mutex mu_;
  std::set<std::string, std::less<>> stickyNames_;
  struct Sticky {
    std::string name;
    std::string event;  // wire form
  };
  std::vector<Sticky> sticky_;  // the latest emitted event of each sticky name
  std::vector<std::shared_ptr<Subscription>> subscriptions_;
  bool closed_ = false;
};

}  // namespace brindlemoor::bridge
