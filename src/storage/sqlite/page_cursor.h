#pragma once
// The cursor of a list page: the sort key of the last row a page gave, which the next page reads
// after. The page holds it as opaque text and sends it back as it was; it is read back strictly,
// and only ever reaches a statement as bound values.

#include <string>
#include <string_view>

#include "base/error.h"
#include "storage/sqlite/connection.h"
#include "storage/store.h"

namespace brindlemoor::storage::sqlite {

// A row's place in a list order. Each value keeps its storage class, so that it compares with the
// stored values exactly as the row itself did.
struct PageKey {
  ListOrder order = ListOrder::kNewest;
  bool pinned = false;
  SqlValue sortKey{};  // usage_count times the order's direction (0 for the newest first)
  SqlValue createdAt{};
  SqlValue id{};
  friend bool operator==(const PageKey&, const PageKey&) = default;
};

std::string encodeCursor(const PageKey& key);
// Fails with "invalid page cursor: <why>" for any text encodeCursor did not make, and for a
// cursor of another order than `order`.
base::Result<PageKey> decodeCursor(std::string_view text, ListOrder order);

}  // namespace brindlemoor::storage::sqlite
