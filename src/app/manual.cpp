// Clips made or edited by hand.
#include "app/service.h"
#include "app/types.h"
#include "base/context.h"
#include "base/text.h"
#include "storage/store.h"

namespace brindlemoor::app {

base::Result<storage::Entry> Service::CreateManualEntry(std::string_view content,
                                                        std::string_view title,
                                                        std::string_view entryType) {
  // The trimmed view is what gets stored, so leading and trailing blanks are lost here, unlike in
  // UpdateEntryContent.
  std::string_view trimmedContent = base::trimSpace(content);
  if (trimmedContent.empty()) return base::fail("content is required");
  // Tested ahead of the general type check so that images get their own message.
  if (entryType == "image") {
    return base::fail("image entries can only be created from clipboard capture");
  }
  if (!isManualEntryType(entryType)) return base::fail("entryType must be a valid type");
  std::string_view trimmedTitle = base::trimSpace(title);
  // The limit counts bytes after trimming, so "é" in UTF-8 uses two of them.
  if (trimmedTitle.size() > kMaxTitleBytes) return base::fail("title is too long");

  auto entry = store_.CreateManualEntry(base::Context(), trimmedContent, trimmedTitle, entryType);
  if (!entry) return entry;
  emitRefresh();
  return entry;
}

base::Status Service::UpdateEntryContent(std::string_view entryID, std::string_view content) {
  if (auto ok = requireId(entryID); !ok) return ok;
  // Trimming only decides whether the text is blank; the store receives the content with its
  // surrounding whitespace. No refresh event is sent from here on success.
  if (base::trimSpace(content).empty()) return base::fail("content cannot be empty");
  return store_.UpdateEntryContent(base::Context(), entryID, content);
}

}  // namespace brindlemoor::app
