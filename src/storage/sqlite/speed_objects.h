#pragma once
// Names of the objects the store adds to the vault file for speed: two indexes for the list
// order and a trigram table that picks search candidates. They are additive: a file that has
// them still reads and writes correctly with the plain statements, and a file without them gains
// them on open.

// Serves "ORDER BY is_pinned DESC, created_at DESC", with and without a type filter.
#define BRINDLEMOOR_ORDER_INDEX "clipboard_entries_pinned_created"
#define BRINDLEMOOR_TYPE_ORDER_INDEX "clipboard_entries_type_pinned_created"
// The schema's own created_at index, which serves the day windows.
#define BRINDLEMOOR_CREATED_INDEX "idx_clipboard_entries_created_at"

// The trigram table (no stored content; rowid = the entry's rowid), its row-size shadow table
// (an entry is indexed exactly when it has a row there) and the table that records whether the
// trigram table holds every entry.
#define BRINDLEMOOR_TRIGRAM "clipboard_entries_trigram"
#define BRINDLEMOOR_TRIGRAM_DOCSIZE "clipboard_entries_trigram_docsize"
#define BRINDLEMOOR_TRIGRAM_STATE "clipboard_entries_search_state"

// The trigram row of an entry, in the columns (title, preview, content): a secret contributes its
// title only, as in the full-text table where its content is empty.
#define BRINDLEMOOR_TRIGRAM_VALUES(row)                                             \
  row ".title, CASE WHEN " row ".type = 'secret' THEN NULL ELSE " row               \
      ".content_preview END, CASE WHEN " row ".type = 'secret' THEN NULL ELSE " row \
      ".content_full END"
