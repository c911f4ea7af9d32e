#include "bridge/supersession.h"

#include <utility>

namespace brindlemoor::bridge {

namespace {

void supersede(Supersession::Call& call) {
  // Marked before it is cancelled: the call, seeing its context cancelled, finds the mark.
  call.superseded = true;
  call.cancel.cancel();
}

}  // namespace

Supersession::Entry::Entry(Supersession& owner, std::string key, std::uint64_t arrival, Call& call)
    : owner_(owner), key_(std::move(key)), call_(call) {
  std::lock_guard lock(owner_.mu_);
  auto& holders = owner_.holders_;
  if (holders.size() >= kKeptKeys) {
    std::erase_if(holders, [](const auto& held) { return held.second.call == nullptr; });
  }
  auto [held, added] = holders.try_emplace(key_, Holder{arrival, &call_});
  if (added) return;
  if (held->second.arrival > arrival) {
    supersede(call_);
    return;
  }
  if (held->second.call != nullptr) supersede(*held->second.call);
  held->second = Holder{arrival, &call_};
}

Supersession::Entry::~Entry() {
  std::lock_guard lock(owner_.mu_);
  auto held = owner_.holders_.find(key_);
  if (held != owner_.holders_.end() && held->second.call == &call_) held->second.call = nullptr;
}

}  // namespace brindlemoor::bridge
