#pragma once
// Where the capture pipeline saves its items. The vault store implements it.

#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/timefmt.h"
#include "processor/entry_input.h"

namespace brindlemoor::processor {

class Repository {
 public:
  virtual ~Repository() = default;

  // Stores `item` with its content hash and creation time. Success means the entry is stored;
  // on failure nothing is. Called only from the pipeline's worker thread, one item at a time.
  virtual base::Status Save(const base::Context& ctx, const EntryInput& item, std::string_view hash,
                            const base::Time& createdAt) = 0;
};

}  // namespace brindlemoor::processor
