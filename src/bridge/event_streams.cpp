/*
 * Caps how many event subscriptions are open by evicting the oldest when a new one exceeds the
 * limit. The mutex guards the list and the closed flag. Open subscribes while holding it, so
 * CloseAll either finds the new subscription in the list or makes Open return null.
 */
#include "bridge/event_streams.h"

#include <algorithm>

namespace brindlemoor::bridge {

EventStreams::EventStreams(EventHub& hub, size_t maxStreams) : hub_(hub), maxStreams_(maxStreams) {}

std::shared_ptr<EventHub::Subscription> EventStreams::Open() {
  std::shared_ptr<EventHub::Subscription> evicted;
  std::shared_ptr<EventHub::Subscription> subscription;
  {
    std::lock_guard lock(mu_);
    if (closed_) return nullptr;
    subscription = hub_.Subscribe();
    open_.push_back(subscription);
    if (open_.size() > maxStreams_) {
      evicted = std::move(open_.front());
      open_.pop_front();
    }
  }
  // The evicted stream's own Release may still follow: it then finds nothing to erase here.
  if (evicted) hub_.Unsubscribe(evicted);
  return subscription;
}

void EventStreams::Release(const std::shared_ptr<EventHub::Subscription>& subscription) {
  {
    std::lock_guard lock(mu_);
    std::erase(open_, subscription);
  }
  hub_.Unsubscribe(subscription);
}

void EventStreams::CloseAll() {
  std::deque<std::shared_ptr<EventHub::Subscription>> open;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    open.swap(open_);
  }
  for (const auto& subscription : open) hub_.Unsubscribe(subscription);
}

}  // namespace brindlemoor::bridge
