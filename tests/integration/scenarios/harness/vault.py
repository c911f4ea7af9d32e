"""Reads of the program's vault, a SQLite database, with values always bound as parameters."""
import sqlite3


def open_vault(path, *, writable=False):
    """A connection to the vault file. A writable one replays a write-ahead log that a kill left
    beside the file, as the program's next start does; use it on copies only."""
    mode = "rw" if writable else "ro"
    return sqlite3.connect(f"file:{path}?mode={mode}", uri=True, timeout=10)


def scalar(path, sql, *parameters):
    """The first column of the first row, from a connection of its own (the program writes
    between reads)."""
    connection = open_vault(path)
    try:
        return connection.execute(sql, parameters).fetchone()[0]
    finally:
        connection.close()


def column(path, sql, *parameters):
    """The first column of every row."""
    connection = open_vault(path)
    try:
        return [row[0] for row in connection.execute(sql, parameters)]
    finally:
        connection.close()


def rows(path, sql, *parameters):
    """Every row, as tuples."""
    connection = open_vault(path)
    try:
        return connection.execute(sql, parameters).fetchall()
    finally:
        connection.close()


def entry_count(path):
    return scalar(path, "SELECT count(*) FROM clipboard_entries")


def rows_with_content(path, content):
    return scalar(path, "SELECT count(*) FROM clipboard_entries WHERE content_full = ?", content)


def rows_like(path, pattern):
    return scalar(path, "SELECT count(*) FROM clipboard_entries WHERE content_full LIKE ?", pattern)


def entries_missing_from(path, other):
    """Ids of the entries of the vault at `other` that the vault at `path` does not hold."""
    connection = open_vault(path)
    try:
        connection.execute("ATTACH DATABASE ? AS other", (str(other),))
        return [row[0] for row in connection.execute(
            "SELECT id FROM other.clipboard_entries WHERE id NOT IN "
            "(SELECT id FROM main.clipboard_entries)")]
    finally:
        connection.close()
