#pragma once
// Calls that a newer call replaces. The page marks a call with a key (the request header
// X-Brindlemoor-Supersede, e.g. "<page>:list"); a call with the same key that arrived later stops
// the earlier one while it runs, so that a search the user has typed past no longer holds a
// worker and a read connection, and answers 409 instead of rows the page no longer wants.
//
// Arrival is the order in which the requests' header blocks came in, not the order in which
// they reach their workers: of two calls that reach them the other way round, the later one
// still wins, and the earlier is stopped as soon as it starts.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "base/context.h"

namespace brindlemoor::bridge {

class Supersession {
 public:
  // One running call: what stops it, and whether a newer call did.
  struct Call {
    base::CancelSource cancel;
    std::atomic<bool> superseded{false};
  };

  // `call` holds `key` while the entry lives. Entering supersedes (marks, then cancels) an
  // earlier call that holds the key; when a call that arrived later already holds it, or held
  // it, `call` is superseded at once.
  class Entry {
   public:
    Entry(Supersession& owner, std::string key, std::uint64_t arrival, Call& call);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    Supersession& owner_;
    std::string key_;
    Call& call_;
  };

 private:
  // The latest arrival under each key, and its call while that runs. Keys whose call has ended
  // are kept (a late earlier call must still lose) until there are many of them.
  struct Holder {
    std::uint64_t arrival = 0;
    Call* call = nullptr;
  };
  static constexpr std::size_t kKeptKeys = 256;

  std::mutex mu_;
  std::map<std::string, Holder, std::less<>> holders_;
};

}  // namespace brindlemoor::bridge
