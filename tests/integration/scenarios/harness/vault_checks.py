"""Whether a vault is whole, as a table of named checks: each gives the problems it found (none
for a whole vault), so that a failure names what is wrong. `inspect` runs them all on a vault
file that no program has open, such as a copy of the files a kill left."""
import os

from harness.vault import open_vault


def _tag_links(connection):
    return [f"entry #{entry_id} has {links} tag links" + ("" if own else ", none of its type")
            for entry_id, links, own in connection.execute(
                "SELECT id, links, own FROM (SELECT e.id, "
                "  (SELECT count(*) FROM entry_tags t WHERE t.entry_id = e.id) AS links, "
                "  EXISTS (SELECT 1 FROM entry_tags t "
                "          WHERE t.entry_id = e.id AND t.tag_id = e.type) AS own "
                "  FROM clipboard_entries e) "
                "WHERE links <> 1 OR NOT own")]


def _full_text_rows(connection):
    unindexed = connection.execute(
        "SELECT count(*) FROM clipboard_entries "
        "WHERE id NOT IN (SELECT entry_id FROM clipboard_entries_fts)").fetchone()[0]
    stray = connection.execute(
        "SELECT count(*) FROM clipboard_entries_fts "
        "WHERE entry_id NOT IN (SELECT id FROM clipboard_entries)").fetchone()[0]
    entries, rows = connection.execute(
        "SELECT (SELECT count(*) FROM clipboard_entries), "
        "(SELECT count(*) FROM clipboard_entries_fts)").fetchone()
    problems = []
    if unindexed:
        problems.append(f"{unindexed} entries without a full-text row")
    if stray:
        problems.append(f"{stray} full-text rows without an entry")
    if entries != rows:
        problems.append(f"{entries} entries but {rows} full-text rows")
    return problems


def _stored_twice(connection):
    return [f"stored twice: #{entry_id} {kind} at {created}: {content}"
            for entry_id, kind, created, content in connection.execute(
                "SELECT id, type, created_at, substr(content_full, 1, 120) "
                "FROM clipboard_entries WHERE hash IN "
                "(SELECT hash FROM clipboard_entries GROUP BY hash HAVING count(*) > 1) "
                "ORDER BY hash, id")]


def _image_files(connection):
    return [f"image entry without its file: {path}" for (path,) in connection.execute(
        "SELECT content_full FROM clipboard_entries WHERE type = 'image'")
        if not os.path.isfile(path)]


CHECKS = {
    "every entry has exactly one tag link, of its type": _tag_links,
    "every entry has its full-text row, and only it": _full_text_rows,
    "no clip stored twice": _stored_twice,
    "every image entry has its file": _image_files,
}
INTEGRITY = "integrity check ok"
NAMES = [INTEGRITY, *CHECKS]


def inspect(path):
    """{check name: problems} for the vault at `path`. It is opened writable, and the integrity
    check comes first: on a copy taken after a kill that replays the write-ahead log, as the
    program's next start does."""
    connection = open_vault(path, writable=True)
    try:
        integrity = [row[0] for row in connection.execute("PRAGMA integrity_check")]
        report = {INTEGRITY: [] if integrity == ["ok"] else integrity}
        for name, check in CHECKS.items():
            report[name] = check(connection)
        return report
    finally:
        connection.close()
