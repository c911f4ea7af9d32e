#pragma once
// Opening a clipboard that another program may hold for a moment: a fixed number of attempts
// with a pause between them (none after the last).

#include <chrono>
#include <functional>

#include "base/error.h"

namespace brindlemoor::clipboard {

inline constexpr int kOpenAttempts = 10;
inline constexpr std::chrono::milliseconds kOpenRetryDelay{50};

using OpenFn = std::function<base::Status()>;
using SleepFn = std::function<void(std::chrono::milliseconds)>;

// Calls `open` up to `attempts` times, sleeping `delay` between failures. The error after the
// last attempt is "OpenClipboard failed after {} attempts: {}" with the last failure attached;
// with no attempts at all it is "OpenClipboard failed".
base::Status openClipboardWithRetry(int attempts, std::chrono::milliseconds delay,
                                    const OpenFn& open, const SleepFn& sleep = {});

}  // namespace brindlemoor::clipboard
