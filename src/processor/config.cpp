/*
 * Replaces non-positive debounce and queue sizes with defaults, so the queue's capacity is at
 * least one.
 */
#include "processor/config.h"

namespace brindlemoor::processor {

Config applyFallbacks(Config cfg) {
  if (cfg.Debounce <= std::chrono::nanoseconds::zero()) cfg.Debounce = kDefaultDebounce;
  if (cfg.QueueSize < 1) cfg.QueueSize = kDefaultQueueSize;
  return cfg;
}

}  // namespace brindlemoor::processor
