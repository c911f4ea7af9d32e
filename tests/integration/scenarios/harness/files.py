"""File facts the scenarios check."""
import stat
import time


def mode(path):
    """The permission bits of a file, as a number to compare with e.g. 0o600."""
    return stat.S_IMODE(path.stat().st_mode)


def dated_log_name():
    """The name of today's log file, by the local date the program also goes by."""
    return f"Brindlemoor-{time.strftime('%Y-%m-%d')}.log"
