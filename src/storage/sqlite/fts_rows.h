#pragma once
// The statements that change an entry's full-text rows, each in its plain form ("entry_id = ?",
// which reads the whole full-text table) and its indexed form (the same rows by rowid, through
// the index on the table's content rows; see speed_objects.h). Parameters are positional and in
// the same order in both forms.

#include "storage/sqlite/rows.h"
#include "storage/sqlite/speed_objects.h"

namespace brindlemoor::storage::sqlite {

inline constexpr IndexedStatement kUpdateFtsContent = {
    "UPDATE clipboard_entries_fts SET content_full=? WHERE entry_id=?",
    "UPDATE clipboard_entries_fts SET content_full=? WHERE " BRINDLEMOOR_FTS_ROWS_OF("= ?")};
inline constexpr IndexedStatement kUpdateFtsTitle = {
    "UPDATE clipboard_entries_fts SET title=? WHERE entry_id=?",
    "UPDATE clipboard_entries_fts SET title=? WHERE " BRINDLEMOOR_FTS_ROWS_OF("= ?")};
inline constexpr IndexedStatement kUpdateFtsIdAndContent = {
    "UPDATE clipboard_entries_fts SET entry_id=?, content_full=? WHERE entry_id=?",
    "UPDATE clipboard_entries_fts SET entry_id=?, content_full=? WHERE " BRINDLEMOOR_FTS_ROWS_OF(
        "= ?")};
inline constexpr IndexedStatement kDeleteFtsRows = {
    "DELETE FROM clipboard_entries_fts WHERE entry_id=?",
    "DELETE FROM clipboard_entries_fts WHERE " BRINDLEMOOR_FTS_ROWS_OF("= ?")};

}  // namespace brindlemoor::storage::sqlite
