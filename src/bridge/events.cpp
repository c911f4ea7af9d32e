#include "bridge/events.h"

#include <algorithm>

namespace brindlemoor::bridge {

namespace {

// A stream that falls this far behind loses its oldest events rather than holding the emitter
// or growing without bound; the page reloads its whole list on the next refresh anyway.
constexpr size_t kMaxQueuedEvents = 256;

std::string wireForm(std::string_view name, const std::optional<nlohmann::ordered_json>& payload) {
  nlohmann::ordered_json event;
  event["name"] = name;
  event["payload"] = payload.value_or(nullptr);
  // Replacing bad UTF-8 keeps a malformed payload from throwing on the emitter's thread.
  return event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> EventHub::Subscription::Next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  ready_.wait_for(lock, timeout, [this] { return closed_ || !queue_.empty(); });
  if (closed_ || queue_.empty()) return std::nullopt;
  std::string event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

bool EventHub::Subscription::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

void EventHub::Subscription::deliver(std::string event) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(event));
    if (queue_.size() > kMaxQueuedEvents) queue_.pop_front();
  }
  ready_.notify_all();
}

void EventHub::Subscription::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  ready_.notify_all();
}

EventHub::EventHub(std::set<std::string, std::less<>> stickyNames)
    : stickyNames_(std::move(stickyNames)) {}

void EventHub::Emit(std::string_view name, const std::optional<nlohmann::ordered_json>& payload) {
  std::string event = wireForm(name, payload);
  std::lock_guard lock(mu_);
  if (closed_) return;
  if (stickyNames_.contains(name)) {
    // Only the latest of each sticky name is replayed: a late page needs the current state.
    std::erase_if(sticky_, [&](const Sticky& s) { return s.name == name; });
    sticky_.push_back({std::string(name), event});
  }
  for (const auto& subscription : subscriptions_) subscription->deliver(event);
}

std::shared_ptr<EventHub::Subscription> EventHub::Subscribe() {
  auto subscription = std::make_shared<Subscription>();
  std::lock_guard lock(mu_);
  if (closed_) {
    subscription->close();
    return subscription;
  }
  for (const Sticky& s : sticky_) subscription->deliver(s.event);
  subscriptions_.push_back(subscription);
  return subscription;
}

void EventHub::Unsubscribe(const std::shared_ptr<Subscription>& subscription) {
  if (!subscription) return;
  {
    std::lock_guard lock(mu_);
    std::erase(subscriptions_, subscription);
  }
  subscription->close();
}

void EventHub::Close() {
  std::vector<std::shared_ptr<Subscription>> open;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    open.swap(subscriptions_);
  }
  for (const auto& subscription : open) subscription->close();
}

}  // namespace brindlemoor::bridge
