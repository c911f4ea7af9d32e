#pragma once
// The vault operations through which the application service, the tray and the janitor reach
// the stored entries. The SQLite store implements it; every operation takes the caller's
// cancellation context first.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/timefmt.h"
#include "storage/entry.h"
#include "storage/errors.h"

namespace brindlemoor::storage {

// A run of raw-row imports that is committed as one transaction, so that a large import does not
// pay for one commit per entry. Each entry is still written on its own: one that fails leaves
// no trace and the entries before and after it stand. HashExists sees the rows written earlier
// in the batch. While a batch is open it may hold the store's writer, so callers keep batches
// short and close them promptly.
class ImportBatch {
 public:
  virtual ~ImportBatch() = default;
  // Whether any row, expired or not, carries `hash` (rows of this batch included).
  virtual base::Result<bool> HashExists(std::string_view hash) = 0;
  // Writes one complete row, or nothing and the error.
  virtual base::Status ImportRawEntry(const ExportRawEntry& entry) = 0;
  // False once a failure has undone the whole batch (the database rolled it back): the rows
  // written in it are gone and Commit reports why. A new batch may be begun.
  virtual bool Intact() const = 0;
  // Makes the batch's rows durable. On error none of them are stored. A batch destroyed without
  // a commit is rolled back.
  virtual base::Status Commit() = 0;
};

// The rows chosen for an export, read from one unchanging view of the vault. How many there are
// and which of them are secrets is known as soon as it is open, so that a bundle's entry count
// can be written before its entries; each row is read whole only when it is asked for, so that an
// export holds one row's content at a time. A snapshot is used by one thread at a time and may
// hold a read connection of the store until it is destroyed.
class ExportSnapshot {
 public:
  virtual ~ExportSnapshot() = default;
  // The number of rows, in the export order (pinned first, then newest first).
  virtual std::size_t Size() const = 0;
  // Whether the row at `index` is of type "secret".
  virtual bool IsSecret(std::size_t index) const = 0;
  // The row at `index`, as ExportRawEntries gives it.
  virtual base::Result<ExportRawEntry> Read(std::size_t index) = 0;
};

// The order of a list page: pinned entries first, then by creation time (newest first), or by
// usage count, most or least used first. Entries with equal keys come newest first, then by id
// descending.
enum class ListOrder { kNewest, kMostUsed, kLeastUsed };

// The rows of one list as the list operations give them, kept to pinned rows when asked:
// - without a window and a search, the first `cap` rows of ListEntries (pinned first, newest
//   first);
// - with a window and no search, the rows of ListEntriesByDate;
// - with a window and a search text (not empty), the rows of SearchEntriesByDate.
// The type filter is ListEntries' own: one of the nine types, or anything else for all of them.
struct ListQuery {
  struct Window {
    base::Time start{};
    base::Time end{};
  };
  std::string search{};
  std::optional<Window> window{};
  int cap = 0;
  std::string type{};
  bool pinnedOnly = false;
};

// One page of a list: up to `limit` rows (at least 1) in `order`, after the row that `after`
// (empty for the first page) marks. `after` is the `next` of the page before it.
struct PageRequest {
  ListQuery list{};
  ListOrder order = ListOrder::kNewest;
  std::string after{};
  int limit = 0;
};

struct EntryPage {
  std::vector<Entry> entries{};
  // The cursor of the page after this one; empty when no row follows.
  std::string next{};
};

class Store {
 public:
  virtual ~Store() = default;

  // How many changes of entries were committed since the store was opened: every write of an
  // entry, however many rows it touched, adds one once it is committed.
  virtual std::int64_t ChangeCount() const = 0;

  // Entry writes.
  virtual base::Result<Entry> CreateManualEntry(const base::Context& ctx, std::string_view content,
                                                std::string_view title,
                                                std::string_view entryType) = 0;
  virtual base::Status UpdateEntryContent(const base::Context& ctx, std::string_view id,
                                          std::string_view content) = 0;
  virtual base::Status UpdateEntryTitle(const base::Context& ctx, std::string_view id,
                                        std::string_view title) = 0;
  virtual base::Status SetPinned(const base::Context& ctx, std::string_view id, bool pinned) = 0;
  virtual base::Status RecordUsage(const base::Context& ctx, std::string_view id) = 0;
  virtual base::Status DeleteEntry(const base::Context& ctx, std::string_view id) = 0;

  // Entry queries.
  virtual base::Result<std::vector<Entry>> ListEntries(const base::Context& ctx, int limit,
                                                       std::string_view type) = 0;
  virtual base::Result<std::vector<Entry>> ListEntriesByDate(const base::Context& ctx,
                                                             const base::Time& start,
                                                             const base::Time& end,
                                                             std::string_view type) = 0;
  virtual base::Result<std::vector<Entry>> SearchEntriesByDate(const base::Context& ctx,
                                                               std::string_view query,
                                                               const base::Time& start,
                                                               const base::Time& end,
                                                               std::string_view type) = 0;
  // One page of a list (see ListQuery and PageRequest). The pages of a list, read one after the
  // other from an unchanged vault, hold exactly its rows in the order asked for. A cursor that is
  // not one this store made for the same order fails with a message that says so.
  virtual base::Result<EntryPage> ListPage(const base::Context& ctx,
                                           const PageRequest& request) = 0;
  // How many rows the whole list holds.
  virtual base::Result<std::int64_t> CountList(const base::Context& ctx, const ListQuery& list) = 0;
  virtual base::Result<std::map<std::string, std::int64_t>> GetVaultStats(
      const base::Context& ctx) = 0;
  virtual base::Result<std::vector<Tag>> GetAvailableTags(const base::Context& ctx) = 0;
  virtual base::Result<std::vector<std::string>> GetEntryTags(const base::Context& ctx,
                                                              std::string_view id) = 0;
  // The entry's type and full text (an image's file path; empty text for a secret).
  virtual base::Result<std::pair<std::string, std::string>> GetFullContent(const base::Context& ctx,
                                                                           std::string_view id) = 0;

  // Secret entries. A secret's hash is keyed by the master key, and an id begins with its
  // entry's hash, so an entry that becomes secret, or stops being one, gets a new id (its time
  // part kept); the id the entry has afterwards is returned.
  virtual base::Result<std::string> UpdateEntryType(const base::Context& ctx, std::string_view id,
                                                    std::string_view entryType) = 0;
  virtual base::Result<std::string> PasteTextByID(const base::Context& ctx,
                                                  std::string_view id) = 0;
  virtual base::Result<std::string> PasteLatestText(const base::Context& ctx,
                                                    std::string_view typeFilter) = 0;

  // Raw rows for export and import.
  virtual base::Result<std::vector<ExportRawEntry>> ExportRawEntries(
      const base::Context& ctx, const std::vector<std::string>& types) = 0;
  virtual base::Result<bool> HashExists(const base::Context& ctx, std::string_view hash) = 0;
  virtual base::Status ImportRawEntry(const base::Context& ctx, const ExportRawEntry& entry) = 0;
  // The rows that ExportRawEntries gives for `types`, as a snapshot read row by row. By default
  // the rows are read at once and held; a store that can keep a view open reads them lazily.
  virtual base::Result<std::unique_ptr<ExportSnapshot>> OpenExportSnapshot(
      const base::Context& ctx, const std::vector<std::string>& types);
  // Opens a batch of imports (see ImportBatch).
  virtual base::Result<std::unique_ptr<ImportBatch>> BeginImportBatch(const base::Context& ctx) = 0;
};

}  // namespace brindlemoor::storage
