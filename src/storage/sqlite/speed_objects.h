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

// An index on the full-text table's own content rows by entry id. The full-text table cannot
// index its entry_id column, so every statement that finds an entry's full-text rows by
// "entry_id = ?" reads the whole table (seconds in a large vault). Through this index the same
// rows are found by rowid. SQLite keeps it in step with every writer of the file, as it does
// any index.
#define BRINDLEMOOR_FTS_ENTRY_INDEX "clipboard_entries_fts_entry_id"
// The full-text rows of the entries whose ids `ids` gives: a parameter ("= ?") or a sub-query
// ("IN (SELECT ...)").
#define BRINDLEMOOR_FTS_ROWS_OF(ids)                                                          \
  "rowid IN (SELECT id FROM clipboard_entries_fts_content INDEXED BY " BRINDLEMOOR_FTS_ENTRY_INDEX \
  " WHERE c0 " ids ")"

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
