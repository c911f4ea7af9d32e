#pragma once
// Waits for a condition that another thread makes true, with a generous bound so a loaded
// machine never turns a correct program into a failed test. A condition that costs a round trip
// to another process is better polled less often.

#include <chrono>
#include <functional>
#include <thread>

namespace brindlemoor::testing {

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(10),
                       std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace brindlemoor::testing
