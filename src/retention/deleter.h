#pragma once
// The two vault deletes the janitor works through. The SQLite store provides them; the launcher
// adapts it to this interface.

#include <cstdint>

#include "base/context.h"
#include "base/error.h"
#include "base/timefmt.h"

namespace brindlemoor::retention {

class ExpiredDeleter {
 public:
  virtual ~ExpiredDeleter() = default;

  // Removes unpinned entries whose expiry time is at or before `now`; the number removed.
  virtual base::Result<std::int64_t> DeleteExpired(const base::Context& ctx,
                                                   const base::Time& now) = 0;

  // Removes unpinned, non-secret entries older than `maxAgeDays` days that were used at most
  // `minUsage` times; the number removed.
  virtual base::Result<std::int64_t> DeleteByRetentionPolicy(const base::Context& ctx,
                                                             int maxAgeDays, int minUsage) = 0;
};

}  // namespace brindlemoor::retention
