/*
 * Polls a caller-supplied open function until it succeeds, pausing through the injected sleep
 * function, or by blocking the calling thread when that is empty.
 */
#include "clipboard/open_retry.h"

#include <fmt/format.h>

#include <thread>

namespace brindlemoor::clipboard {

base::Status openClipboardWithRetry(int attempts, std::chrono::milliseconds delay,
                                    const OpenFn& open, const SleepFn& sleep) {
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    auto opened = open();
    if (opened) return {};
    if (attempt == attempts) {
      std::string message = fmt::format("OpenClipboard failed after {} attempts: {}", attempts,
                                        opened.error().message());
      return base::fail(base::Error::withCause(std::move(message), opened.error()));
    }
    if (sleep) {
      sleep(delay);
    } else {
      std::this_thread::sleep_for(delay);
    }
  }
  // Only zero or negative attempts get here; otherwise the last pass returns success or the
  // wrapped error.
  return base::fail("OpenClipboard failed");
}

}  // namespace brindlemoor::clipboard
