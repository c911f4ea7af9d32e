#pragma once
// A bounded first-in-first-out hand-off between any number of producers and one consumer.
// Producers wait while it is full, the consumer while it is empty; a stop token ends either wait.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

namespace brindlemoor::processor {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  // Appends `item`, waiting for a free place. Once `stop` is requested the item is still taken
  // while there is room, but a full queue no longer waits: the result is false and the item is
  // not queued.
  bool push(T item, std::stop_token stop) {
    std::unique_lock lock(mu_);
    if (!notFull_.wait(lock, stop, [&] { return items_.size() < capacity_; })) return false;
    items_.push_back(std::move(item));
    lock.unlock();
    notEmpty_.notify_one();
    return true;
  }

  // Takes the oldest item, waiting for one. Empty once `stop` is requested, even when items
  // remain: they are left in the queue.
  std::optional<T> pop(std::stop_token stop) {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, stop, [&] { return !items_.empty(); });
    if (stop.stop_requested()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    notFull_.notify_one();
    return item;
  }

  std::size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any notFull_;
  std::condition_variable_any notEmpty_;
  std::deque<T> items_;
};

}  // namespace brindlemoor::processor
