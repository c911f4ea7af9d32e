/*
 * Limits how often progress reaches the page: a null shell pointer stands for both a missing page
 * and a small operation, and each send restarts the interval.
 */
#include "app/progress.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "app/page_events.h"
#include "platform/shell.h"

namespace brindlemoor::app {

// A total of 200 drops the shell and stays quiet; 201 keeps it. The shell is not owned and must
// outlive this object.
BundleProgress::BundleProgress(platform::Shell* shell, std::string operation, std::int64_t total)
    : shell_(total > kQuietUpTo ? shell : nullptr),
      operation_(std::move(operation)),
      total_(total) {}

void BundleProgress::advance(std::int64_t done) {
  if (shell_ == nullptr) return;
  if (std::chrono::steady_clock::now() - lastSent_ < kMinInterval) return;
  send(done);
}

void BundleProgress::finish(std::int64_t done) {
  if (shell_ != nullptr) send(done);
}

void BundleProgress::send(std::int64_t done) {
  lastSent_ = std::chrono::steady_clock::now();
  nlohmann::ordered_json payload = {{"operation", operation_}, {"done", done}, {"total", total_}};
  shell_->EmitEvent(kBundleProgressEvent, payload);
}

}  // namespace brindlemoor::app
