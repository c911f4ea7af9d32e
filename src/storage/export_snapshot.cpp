// The export snapshot of a store that reads every row at once.
#include <utility>

#include "storage/store.h"

namespace brindlemoor::storage {
namespace {

class ListedExportSnapshot final : public ExportSnapshot {
 public:
  explicit ListedExportSnapshot(std::vector<ExportRawEntry> rows) : rows_(std::move(rows)) {}
  std::size_t Size() const override { return rows_.size(); }
  bool IsSecret(std::size_t index) const override { return rows_.at(index).Type == "secret"; }
  // Returns a copy, so a row can be read more than once; an index of Size() or more throws from
  // at() instead of giving an error result.
  base::Result<ExportRawEntry> Read(std::size_t index) override { return rows_.at(index); }

 private:
  std::vector<ExportRawEntry> rows_;
};

}  // namespace

base::Result<std::unique_ptr<ExportSnapshot>> Store::OpenExportSnapshot(
    const base::Context& ctx, const std::vector<std::string>& types) {
  // All rows are in memory before the snapshot exists, so later changes to the store do not show
  // in it.
  auto rows = ExportRawEntries(ctx, types);
  if (!rows) return base::fail(rows.error());
  return std::make_unique<ListedExportSnapshot>(std::move(*rows));
}

}  // namespace brindlemoor::storage
