#pragma once
// One running instance per user and data directory. The first launch holds the lock and hears
// later launches; a later launch hands over to it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace brindlemoor::platform {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // Starts hearing later launches: `onSecondLaunch` runs on a thread of the lock's own, once per
  // later launch, with its arguments and working directory.
  virtual void Listen(std::function<void(std::vector<std::string> args, std::string cwd)>
                          onSecondLaunch) = 0;
};

struct InstanceClaim {
  InstanceClaim() = default;
  explicit InstanceClaim(std::unique_ptr<InstanceLock> held) : lock(std::move(held)) {}

  // Held when this process is the first; null when another instance took over the launch.
  std::unique_ptr<InstanceLock> lock;
  // With the lock: whether later launches can reach this instance. When another process holds
  // the way to it, this process is still the instance (the lock keeps a second one from
  // starting on the same data) but hears no later launch; the error says why.
  base::Status reachable;
  // Without the lock: whether this launch reached the running instance. When it did not (the
  // way to it is held by a process that is not the user's own, say), nothing was handed to
  // anyone; the error says why.
  base::Status handedOver;
};

// True when another process holds the instance keyed by `id` and `dataDir`: a quick look, for
// sparing a launch that will hand over work it would not need. ClaimInstance still decides.
bool InstanceRunning(const std::string& id, const std::string& dataDir);

// Claims the instance keyed by `id` and `dataDir`. When another instance holds it, this launch's
// arguments and working directory are handed to it and the claim comes back without a lock.
base::Result<InstanceClaim> ClaimInstance(const std::string& id, const std::string& dataDir,
                                          const std::vector<std::string>& args);

}  // namespace brindlemoor::platform
