/*
 * A single thread sleeps on the sockets of the live tickets plus a waker socket, and cancels the
 * source of a ticket whose peer has closed. Tickets add and remove their entries under mu_, then
 * wake the thread so that it rebuilds its wait list. Stop sets a flag the thread reads on its next
 * round.
 */
#include "bridge/peer_watch.h"

#include <algorithm>
#include <chrono>

namespace brindlemoor::bridge {

PeerWatch::~PeerWatch() { Stop(); }

base::Status PeerWatch::Start() {
  auto waker = platform::MakeSocketWaker();
  if (!waker) return base::fail(base::wrap("bridge: the watch on callers", waker.error()));
  waker_ = std::move(*waker);
  // The waker is stored before the thread starts, because run() uses it without a null check.
  thread_ = std::thread([this] { run(); });
  return {};
}

void PeerWatch::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  // The lock is released by now: run() needs it to see the flag, so joining while holding it would
  // deadlock.
  if (waker_) waker_->Wake();
  if (thread_.joinable()) thread_.join();
}

PeerWatch::Ticket::Ticket(PeerWatch& watch, platform::Socket socket, base::CancelSource& cancel)
    : watch_(watch) {
  std::lock_guard lock(watch_.mu_);
  id_ = watch_.nextId_++;
  watch_.watched_.push_back({id_, socket, &cancel});
  if (watch_.waker_) watch_.waker_->Wake();
}

PeerWatch::Ticket::~Ticket() {
  // Under the lock, so that a cancellation under way ends before the source may go.
  std::lock_guard lock(watch_.mu_);
  std::erase_if(watch_.watched_, [&](const Watched& w) { return w.id == id_; });
  if (watch_.waker_) watch_.waker_->Wake();
}

void PeerWatch::run() {
  std::vector<platform::SocketWait> waits;
  std::vector<std::uint64_t> ids;
  for (;;) {
    waits.clear();
    ids.clear();
    // The waker takes index 0, so ids[i] belongs to waits[i + 1]: two tickets give three waits and
    // two ids.
    waits.push_back({.socket = waker_->socket(), .read = true});
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      for (const Watched& w : watched_) {
        if (w.done) continue;
        waits.push_back({.socket = w.socket, .read = true});
        ids.push_back(w.id);
      }
    }
    if (platform::WaitForSockets(waits, std::chrono::milliseconds(-1)) < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // keeps a failing wait calm
      continue;
    }
    if (waits[0].ready) waker_->Drain();
    std::lock_guard lock(mu_);
    for (size_t i = 0; i < ids.size(); ++i) {
      if (!waits[i + 1].ready) continue;
      // Only a socket still watched is looked at: a ticket that ended may have let it close.
      auto w = std::find_if(watched_.begin(), watched_.end(),
                            [&](const Watched& x) { return x.id == ids[i]; });
      if (w == watched_.end()) continue;
      // Marked even when the peer is still there: unread bytes would keep the socket readable and
      // the loop spinning.
      w->done = true;
      if (platform::PeerHasClosed(w->socket)) w->cancel->cancel();
    }
  }
}

}  // namespace brindlemoor::bridge
