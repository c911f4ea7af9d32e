#pragma once
// The vault operations through which the application service, the tray and the janitor reach
// the stored entries. The SQLite store implements it; every operation takes the caller's
// cancellation context first.

#include <cstdint>
#include <map>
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

class Store {
 public:
  virtual ~Store() = default;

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
  virtual base::Result<std::map<std::string, std::int64_t>> GetVaultStats(
      const base::Context& ctx) = 0;
  virtual base::Result<std::vector<Tag>> GetAvailableTags(const base::Context& ctx) = 0;
  virtual base::Result<std::vector<std::string>> GetEntryTags(const base::Context& ctx,
                                                              std::string_view id) = 0;
  // The entry's type and full text (an image's file path; empty text for a secret).
  virtual base::Result<std::pair<std::string, std::string>> GetFullContent(
      const base::Context& ctx, std::string_view id) = 0;

  // Secret entries.
  virtual base::Status UpdateEntryType(const base::Context& ctx, std::string_view id,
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
};

}  // namespace brindlemoor::storage
