#pragma once
// The capture pipeline's configuration, fixed at construction.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace brindlemoor::security {
class MasterKeyManager;
}

namespace brindlemoor::processor {

inline constexpr std::chrono::nanoseconds kDefaultDebounce = std::chrono::milliseconds(300);
inline constexpr int kDefaultQueueSize = 64;

struct Config {
  std::int64_t MinLength = 0;  // bytes; a shorter text is rejected
  std::int64_t MaxLength = 0;  // bytes; a longer text is rejected; 0 or less means no limit
  std::chrono::nanoseconds Debounce{0};  // repeat window for texts and images
  int QueueSize = 0;                     // capacity of the hand-off queue
  std::filesystem::path ImagesDir;       // where image files go; empty disables image capture
  security::MasterKeyManager* KeyMgr = nullptr;  // key source for encrypted image files
  std::function<void()> OnNewItem;  // called on the worker thread after each saved item
};

// `cfg` with a Debounce of zero or less replaced by 300 ms and a QueueSize below 1 by 64.
Config applyFallbacks(Config cfg);

}  // namespace brindlemoor::processor
