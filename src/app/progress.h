#pragma once
// Progress of a long bundle operation, sent to the page as "bundle:progress" events with the
// payload {"operation": ..., "done": n, "total": n}. Small operations send nothing; large ones
// send at most about ten events a second while they run, and always a final one.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindlemoor::platform {
class Shell;
}

namespace brindlemoor::app {

class BundleProgress {
 public:
  // Operations of this many entries or fewer report nothing.
  static constexpr std::int64_t kQuietUpTo = 200;
  static constexpr std::chrono::milliseconds kMinInterval{100};

  // `shell` may be null (no page attached): then nothing is sent.
  BundleProgress(platform::Shell* shell, std::string operation, std::int64_t total);

  // `done` entries of the total are through; sent unless an event went out less than
  // kMinInterval ago.
  void advance(std::int64_t done);
  // Sends the final count, whatever the interval.
  void finish(std::int64_t done);

 private:
  void send(std::int64_t done);

  platform::Shell* shell_;
  std::string operation_;
  std::int64_t total_;
  std::chrono::steady_clock::time_point lastSent_{};
};

}  // namespace brindlemoor::app
