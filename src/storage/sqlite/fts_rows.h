#pragma once
// The statements that change an entry's full-text rows (writes.cpp, secrets.cpp, export.cpp). A
// new entry's row is inserted; the others come each in a plain form ("entry_id = ?", which reads
// the whole full-text table) and an indexed form (the same rows by rowid, through the index
// clipboard_entries_fts_entry_id on the table's content rows, whose c0 is entry_id; see
// speed_statements.h). Parameters are positional and in the same order in both forms.

#include "storage/sqlite/rows.h"

namespace brindlemoor::storage::sqlite {

inline constexpr const char* kInsertFtsRow =
    "INSERT INTO clipboard_entries_fts (entry_id, content_full, title) VALUES (?, ?, ?)";

inline constexpr IndexedStatement kUpdateFtsContent = {
    .plain = "UPDATE clipboard_entries_fts SET content_full=? WHERE entry_id=?",
    .indexed = R"sql(
UPDATE clipboard_entries_fts SET content_full=?
WHERE rowid IN (SELECT id FROM clipboard_entries_fts_content
                INDEXED BY clipboard_entries_fts_entry_id WHERE c0 = ?)
)sql",
};

inline constexpr IndexedStatement kUpdateFtsTitle = {
    .plain = "UPDATE clipboard_entries_fts SET title=? WHERE entry_id=?",
    .indexed = R"sql(
UPDATE clipboard_entries_fts SET title=?
WHERE rowid IN (SELECT id FROM clipboard_entries_fts_content
                INDEXED BY clipboard_entries_fts_entry_id WHERE c0 = ?)
)sql",
};

inline constexpr IndexedStatement kUpdateFtsIdAndContent = {
    .plain = "UPDATE clipboard_entries_fts SET entry_id=?, content_full=? WHERE entry_id=?",
    .indexed = R"sql(
UPDATE clipboard_entries_fts SET entry_id=?, content_full=?
WHERE rowid IN (SELECT id FROM clipboard_entries_fts_content
                INDEXED BY clipboard_entries_fts_entry_id WHERE c0 = ?)
)sql",
};

inline constexpr IndexedStatement kDeleteFtsRows = {
    .plain = "DELETE FROM clipboard_entries_fts WHERE entry_id=?",
    .indexed = R"sql(
DELETE FROM clipboard_entries_fts
WHERE rowid IN (SELECT id FROM clipboard_entries_fts_content
                INDEXED BY clipboard_entries_fts_entry_id WHERE c0 = ?)
)sql",
};

}  // namespace brindlemoor::storage::sqlite
