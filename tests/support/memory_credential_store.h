#pragma once
// An in-memory credential store for tests: one map of entries plus switches that make reads or
// creations report what a real store can report (locked, unreachable, write refused).

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.h"

namespace brindlemoor::testing {

class MemoryCredentialStore : public platform::CredentialStore {
 public:
  using Key = std::pair<std::string, std::string>;

  ReadResult Read(std::string_view service, std::string_view user) override {
    ++reads;
    if (readOutcome) return *readOutcome;
    auto it = entries.find({std::string(service), std::string(user)});
    if (it == entries.end()) return {ReadStatus::NotFound, "", base::Error("")};
    return {ReadStatus::Found, it->second, base::Error("")};
  }

  // Like a real store, an entry that exists by now is kept (another process may have made it).
  base::Status Create(std::string_view service, std::string_view user,
                      std::string_view secret) override {
    ++writes;
    if (beforeCreate) beforeCreate(*this);
    if (writeError) return base::fail(*writeError);
    entries.try_emplace({std::string(service), std::string(user)}, secret);
    return {};
  }

  std::map<Key, std::string> entries;
  std::optional<ReadResult> readOutcome;  // when set, every read reports this
  std::optional<base::Error> writeError;  // when set, every write fails with this
  // Runs at the start of each Create: what another process does between this one's read and
  // its write.
  std::function<void(MemoryCredentialStore&)> beforeCreate;
  int reads = 0;
  int writes = 0;
};

}  // namespace brindlemoor::testing
