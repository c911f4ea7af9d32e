#pragma once
// The statements of speed_objects.cpp: the objects the store adds to the vault file for speed,
// and the tracking of the tag links that the backfill on every open relies on.
//
// The speed objects are two indexes for the list order, an index on the full-text table's
// content rows by entry id, and a trigram table that picks search candidates. They are additive:
// a file that has them still reads and writes correctly with the plain statements, and a file
// without them gains them on open. The statements that use them name them: "INDEXED BY
// clipboard_entries_pinned_created" and "clipboard_entries_type_pinned_created" (which serve
// "ORDER BY is_pinned DESC, created_at DESC" without and with a type filter),
// "idx_clipboard_entries_created_at" (the schema's own index, which serves the day windows),
// "clipboard_entries_fts_entry_id" (fts_rows.h) and "clipboard_entries_trigram".
//
// SQLite keeps the text of each CREATE in the file as it is written here.

#include <cstdint>

namespace brindlemoor::storage::sqlite {

// ---- The list indexes ----

inline constexpr const char* kOrderIndexes = R"sql(
CREATE INDEX IF NOT EXISTS clipboard_entries_pinned_created
  ON clipboard_entries(is_pinned DESC, created_at DESC);
CREATE INDEX IF NOT EXISTS clipboard_entries_type_pinned_created
  ON clipboard_entries(type, is_pinned DESC, created_at DESC);
)sql";

inline constexpr const char* kOrderIndexCount = R"sql(
SELECT count(*) FROM sqlite_master
WHERE type = 'index'
  AND name IN ('clipboard_entries_pinned_created', 'clipboard_entries_type_pinned_created')
)sql";

// ---- The full-text entry index ----

// An index on the full-text table's own content rows by entry id. The full-text table cannot
// index its entry_id column, so every statement that finds an entry's full-text rows by
// "entry_id = ?" reads the whole table (seconds in a large vault). Through this index the same
// rows are found by rowid (fts_rows.h). SQLite keeps it in step with every writer of the file,
// as it does any index.
inline constexpr const char* kFtsEntryIndex = R"sql(
CREATE INDEX IF NOT EXISTS clipboard_entries_fts_entry_id ON clipboard_entries_fts_content(c0)
)sql";

inline constexpr const char* kFtsEntryIndexCount = R"sql(
SELECT count(*) FROM sqlite_master
WHERE type = 'index' AND name = 'clipboard_entries_fts_entry_id'
)sql";

// ---- The trigram table ----
//
// The trigram table keeps no copy of the text (content='', rowid = the entry's rowid) and no
// positions (detail=none): it only answers which rows hold every trigram of a query, which is all
// that picking candidates needs, at a fraction of the size. An entry's row holds (title, preview,
// content); a secret contributes its title only, as in the full-text table where its content is
// empty. An entry is indexed exactly when it has a row in the row-size shadow table
// clipboard_entries_trigram_docsize. clipboard_entries_search_state records whether the table
// holds every entry.
//
// The triggers keep it in step with every writer of the file. A row is removed from it only when
// it is there (its size row exists), so a build that is still under way never meets a removal
// of a row it has not reached yet.
inline constexpr const char* kTrigramObjects = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS clipboard_entries_trigram
  USING fts5(title, preview, content, content='', detail=none, tokenize='trigram');

CREATE TABLE IF NOT EXISTS clipboard_entries_search_state
  (id INTEGER PRIMARY KEY CHECK(id = 1), complete INTEGER NOT NULL);

CREATE TRIGGER IF NOT EXISTS clipboard_entries_trigram_ai AFTER INSERT ON clipboard_entries
BEGIN
  INSERT INTO clipboard_entries_trigram(rowid, title, preview, content)
  VALUES (new.rowid, new.title,
          CASE WHEN new.type = 'secret' THEN NULL ELSE new.content_preview END,
          CASE WHEN new.type = 'secret' THEN NULL ELSE new.content_full END);
END;

CREATE TRIGGER IF NOT EXISTS clipboard_entries_trigram_ad AFTER DELETE ON clipboard_entries
BEGIN
  INSERT INTO clipboard_entries_trigram(clipboard_entries_trigram, rowid, title, preview, content)
  SELECT 'delete', old.rowid, old.title,
         CASE WHEN old.type = 'secret' THEN NULL ELSE old.content_preview END,
         CASE WHEN old.type = 'secret' THEN NULL ELSE old.content_full END
  WHERE EXISTS (SELECT 1 FROM clipboard_entries_trigram_docsize WHERE id = old.rowid);
END;

CREATE TRIGGER IF NOT EXISTS clipboard_entries_trigram_au
  AFTER UPDATE OF title, content_preview, content_full, type ON clipboard_entries
BEGIN
  INSERT INTO clipboard_entries_trigram(clipboard_entries_trigram, rowid, title, preview, content)
  SELECT 'delete', old.rowid, old.title,
         CASE WHEN old.type = 'secret' THEN NULL ELSE old.content_preview END,
         CASE WHEN old.type = 'secret' THEN NULL ELSE old.content_full END
  WHERE EXISTS (SELECT 1 FROM clipboard_entries_trigram_docsize WHERE id = old.rowid);
  INSERT INTO clipboard_entries_trigram(rowid, title, preview, content)
  VALUES (new.rowid, new.title,
          CASE WHEN new.type = 'secret' THEN NULL ELSE new.content_preview END,
          CASE WHEN new.type = 'secret' THEN NULL ELSE new.content_full END);
END;
)sql";

// Every part the trigram search relies on; a file that lacks any of them is rebuilt.
inline constexpr const char* kTrigramParts = R"sql(
SELECT count(*) FROM sqlite_master
WHERE name IN ('clipboard_entries_trigram', 'clipboard_entries_trigram_data',
               'clipboard_entries_trigram_idx', 'clipboard_entries_trigram_config',
               'clipboard_entries_trigram_docsize', 'clipboard_entries_search_state',
               'clipboard_entries_trigram_ai', 'clipboard_entries_trigram_ad',
               'clipboard_entries_trigram_au')
)sql";
inline constexpr std::int64_t kTrigramPartCount = 9;

// The triggers go first and on their own: a trigram table too damaged to drop must never keep
// triggers that would make every write of an entry fail.
inline constexpr const char* kDropTrigramTriggers = R"sql(
DROP TRIGGER IF EXISTS clipboard_entries_trigram_ai;
DROP TRIGGER IF EXISTS clipboard_entries_trigram_ad;
DROP TRIGGER IF EXISTS clipboard_entries_trigram_au;
)sql";
inline constexpr const char* kDropTrigramTables = R"sql(
DROP TABLE IF EXISTS clipboard_entries_trigram;
DROP TABLE IF EXISTS clipboard_entries_search_state;
)sql";

// The state row of a new table: whether its build is complete (1 or 0).
inline constexpr const char* kRecordTrigramState =
    "INSERT INTO clipboard_entries_search_state VALUES (1, ?)";
inline constexpr const char* kTrigramComplete =
    "SELECT complete FROM clipboard_entries_search_state";
inline constexpr const char* kMarkTrigramComplete =
    "UPDATE clipboard_entries_search_state SET complete = 1";

// Indexes the entries with rowids in (?1, ?2] that are not indexed yet: one chunk of a build.
inline constexpr const char* kIndexTrigramRange = R"sql(
INSERT INTO clipboard_entries_trigram(rowid, title, preview, content)
SELECT e.rowid, e.title,
       CASE WHEN e.type = 'secret' THEN NULL ELSE e.content_preview END,
       CASE WHEN e.type = 'secret' THEN NULL ELSE e.content_full END
FROM clipboard_entries AS e
WHERE e.rowid > ?1 AND e.rowid <= ?2
  AND NOT EXISTS (SELECT 1 FROM clipboard_entries_trigram_docsize WHERE id = e.rowid)
)sql";

// ---- Tag links ----
//
// The entries whose tag link may be missing: new or retyped entries and entries that lost a
// link. With these tracked, the tag-link backfill of every open touches only them instead of
// scanning every entry; its result is the same.

inline constexpr const char* kLinkTracking = R"sql(
CREATE TABLE IF NOT EXISTS entry_tags_backfill_pending (entry_id TEXT PRIMARY KEY);

CREATE TRIGGER IF NOT EXISTS entry_tags_backfill_pending_insert
  AFTER INSERT ON clipboard_entries
BEGIN
  INSERT OR IGNORE INTO entry_tags_backfill_pending VALUES (new.id);
END;

CREATE TRIGGER IF NOT EXISTS entry_tags_backfill_pending_retype
  AFTER UPDATE OF id, type ON clipboard_entries
BEGIN
  INSERT OR IGNORE INTO entry_tags_backfill_pending VALUES (new.id);
END;

CREATE TRIGGER IF NOT EXISTS entry_tags_backfill_pending_unlink
  AFTER DELETE ON entry_tags
BEGIN
  INSERT OR IGNORE INTO entry_tags_backfill_pending VALUES (old.entry_id);
END;

CREATE TRIGGER IF NOT EXISTS entry_tags_backfill_pending_relink
  AFTER UPDATE ON entry_tags
BEGIN
  INSERT OR IGNORE INTO entry_tags_backfill_pending VALUES (old.entry_id);
END;
)sql";

inline constexpr const char* kLinkTrackingParts = R"sql(
SELECT count(*) FROM sqlite_master
WHERE name IN ('entry_tags_backfill_pending', 'entry_tags_backfill_pending_insert',
               'entry_tags_backfill_pending_retype', 'entry_tags_backfill_pending_unlink',
               'entry_tags_backfill_pending_relink')
)sql";
inline constexpr std::int64_t kLinkTrackingPartCount = 5;

// The tracked entries, forgotten when the tracking starts afresh.
inline constexpr const char* kDropPendingLinks = "DROP TABLE IF EXISTS entry_tags_backfill_pending";

// Every entry linked to its type's tag: the backfill of a file without the tracking.
inline constexpr const char* kLinkEveryEntry = R"sql(
INSERT OR IGNORE INTO entry_tags (entry_id, tag_id)
SELECT id, type FROM clipboard_entries WHERE type IS NOT NULL
)sql";

// The tracked entries linked to their types' tags, and the tracking emptied.
inline constexpr const char* kLinkPendingEntries = R"sql(
INSERT OR IGNORE INTO entry_tags (entry_id, tag_id)
SELECT e.id, e.type FROM clipboard_entries AS e
WHERE e.type IS NOT NULL AND e.id IN (SELECT entry_id FROM entry_tags_backfill_pending)
)sql";
inline constexpr const char* kClearPendingLinks = "DELETE FROM entry_tags_backfill_pending";

// A large untracked file owes the links of the entries it held when the tracking started: the
// background build links them in rowid order and records how far it came, so that a build cut
// short resumes. The table is dropped once every entry is linked.
inline constexpr const char* kLinkBackfillOwed = R"sql(
CREATE TABLE entry_tags_backfill_owed
  (id INTEGER PRIMARY KEY CHECK(id = 1), next_rowid INTEGER NOT NULL);
INSERT INTO entry_tags_backfill_owed VALUES (1, 0);
)sql";
inline constexpr const char* kDropLinkBackfillOwed =
    "DROP TABLE IF EXISTS entry_tags_backfill_owed";
inline constexpr const char* kLinkBackfillOwedParts =
    "SELECT count(*) FROM sqlite_master WHERE name = 'entry_tags_backfill_owed'";
inline constexpr const char* kLinkBackfillNext = "SELECT next_rowid FROM entry_tags_backfill_owed";

// Links the entries with rowids in (?1, ?2] to their types' tags: one chunk of the backfill, after
// which ?1 of the next chunk is recorded.
inline constexpr const char* kLinkRange = R"sql(
INSERT OR IGNORE INTO entry_tags (entry_id, tag_id)
SELECT id, type FROM clipboard_entries
WHERE rowid > ?1 AND rowid <= ?2 AND type IS NOT NULL
)sql";
inline constexpr const char* kRecordLinkProgress =
    "UPDATE entry_tags_backfill_owed SET next_rowid = ?1";

}  // namespace brindlemoor::storage::sqlite
