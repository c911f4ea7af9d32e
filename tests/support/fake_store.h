#pragma once
// An in-memory vault for service tests: rows live in a vector, every call is recorded with its
// arguments exactly as received, and any operation can be made to fail. Where it answers on its
// own it gives the real store's errors (texts and sentinels); fake_store_conformance_test holds
// the two side by side.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "storage/store.h"

namespace brindlemoor::testing {

// A row with the given id, type and content (hash left empty unless given).
storage::ExportRawEntry makeRow(std::string id, std::string type, std::string content,
                                std::string hash = "");

class FakeStore : public storage::Store {
 public:
  // One recorded call: the operation's name and its text arguments in order (times as stored
  // text, numbers and booleans as decimal text).
  struct Call {
    std::string op;
    std::vector<std::string> args;
    friend bool operator==(const Call&, const Call&) = default;
  };

  // The vault's rows. Secret rows keep their plaintext in ContentFull for PasteTextByID, as the
  // real store returns decrypted text.
  std::vector<storage::ExportRawEntry> rows;
  // Operation name -> error it returns instead of working.
  std::map<std::string, base::Error> failures;
  // What the list operations return; ListPage returns it as one page, with `pageNext` as its
  // cursor, and CountList its size.
  std::vector<storage::Entry> listResult;
  std::string pageNext;
  // What ChangeCount returns.
  std::int64_t changeCount = 0;
  // Runs first in ListPage and CountList, with the caller's context (to hold a call, or to see
  // it stopped). Set before the calls it should see.
  std::function<void(const base::Context&)> onListRead;
  // No key: secrets cannot be read, made or unmade (ErrLocked), as with a locked key manager.
  bool locked = false;

  std::vector<Call> calls() const;
  void failOn(const std::string& op, const std::string& message);
  std::optional<storage::ExportRawEntry> find(std::string_view id) const;
  // Rows added through ImportRawEntry.
  std::vector<storage::ExportRawEntry> imported() const;

  base::Result<storage::Entry> CreateManualEntry(const base::Context&, std::string_view content,
                                                 std::string_view title,
                                                 std::string_view entryType) override;
  base::Status UpdateEntryContent(const base::Context&, std::string_view id,
                                  std::string_view content) override;
  base::Status UpdateEntryTitle(const base::Context&, std::string_view id,
                                std::string_view title) override;
  base::Status SetPinned(const base::Context&, std::string_view id, bool pinned) override;
  base::Status RecordUsage(const base::Context&, std::string_view id) override;
  base::Status DeleteEntry(const base::Context&, std::string_view id) override;
  base::Result<std::vector<storage::Entry>> ListEntries(const base::Context&, int limit,
                                                        std::string_view type) override;
  base::Result<std::vector<storage::Entry>> ListEntriesByDate(const base::Context&,
                                                              const base::Time& start,
                                                              const base::Time& end,
                                                              std::string_view type) override;
  base::Result<std::vector<storage::Entry>> SearchEntriesByDate(const base::Context&,
                                                                std::string_view query,
                                                                const base::Time& start,
                                                                const base::Time& end,
                                                                std::string_view type) override;
  // Recorded as "ListPage" with the search, the window's bounds (or two empty texts), the cap,
  // the type, the pinned flag, the order (0, 1, 2), the cursor and the limit.
  base::Result<storage::EntryPage> ListPage(const base::Context&,
                                            const storage::PageRequest& request) override;
  // Recorded as "CountList" with the arguments of ListPage up to the pinned flag.
  base::Result<std::int64_t> CountList(const base::Context&,
                                       const storage::ListQuery& list) override;
  std::int64_t ChangeCount() const override { return changeCount; }
  base::Result<std::map<std::string, std::int64_t>> GetVaultStats(const base::Context&) override;
  base::Result<std::vector<storage::Tag>> GetAvailableTags(const base::Context&) override;
  base::Result<std::vector<std::string>> GetEntryTags(const base::Context&,
                                                      std::string_view id) override;
  base::Result<std::pair<std::string, std::string>> GetFullContent(const base::Context&,
                                                                   std::string_view id) override;
  base::Result<std::string> UpdateEntryType(const base::Context&, std::string_view id,
                                            std::string_view entryType) override;
  base::Result<std::string> PasteTextByID(const base::Context&, std::string_view id) override;
  base::Result<std::string> PasteLatestText(const base::Context&,
                                            std::string_view typeFilter) override;
  base::Result<std::vector<storage::ExportRawEntry>> ExportRawEntries(
      const base::Context&, const std::vector<std::string>& types) override;
  base::Result<bool> HashExists(const base::Context&, std::string_view hash) override;
  base::Status ImportRawEntry(const base::Context&, const storage::ExportRawEntry& entry) override;
  // A batch that passes each call straight to HashExists and ImportRawEntry above (so they are
  // recorded and fail as injected); opening and committing it are not recorded. Failures of
  // "BeginImportBatch" and "CommitImportBatch" can be injected.
  base::Result<std::unique_ptr<storage::ImportBatch>> BeginImportBatch(
      const base::Context&) override;

 private:
  // Records the call; returns the injected error for `op`, if any.
  std::optional<base::Error> record(std::string op, std::vector<std::string> args);

  mutable std::mutex mu_;
  std::vector<Call> calls_;
  std::vector<storage::ExportRawEntry> imported_;
};

}  // namespace brindlemoor::testing
