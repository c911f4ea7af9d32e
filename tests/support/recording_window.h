/*
 * Each override only appends its own name to one list behind a mutex, so calling Show and then
 * Hide leaves "Show", "Hide" for commands() to return.
 */
#pragma once
// A window double that records the commands it receives, in order, from any thread.

#include <mutex>
#include <string>
#include <vector>

#include "platform/window.h"

namespace brindlemoor::testing {

class RecordingWindow : public platform::WindowControl {
 public:
  void Minimise() override { record("Minimise"); }
  void ToggleMaximise() override { record("ToggleMaximise"); }
  void Hide() override { record("Hide"); }
  void Show() override { record("Show"); }
  void Unminimise() override { record("Unminimise"); }
  void BeginDrag() override { record("BeginDrag"); }

  // Copies the list under the lock, so the caller can walk the result while other threads go on
  // recording.
  std::vector<std::string> commands() const {
    std::lock_guard lock(mu_);
    return commands_;
  }

 private:
  void record(std::string command) {
    std::lock_guard lock(mu_);
    commands_.push_back(std::move(command));
  }
  // Mutable because commands() is const and still has to lock.
  mutable std::mutex mu_;
  std::vector<std::string> commands_;
};

}  // namespace brindlemoor::testing
