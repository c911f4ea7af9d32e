"""Processes found by what their environment holds: what a scenario's program started is found
by the marker every scenario process carries (harness.program.SCENARIO_MARKER), also after the
program has gone."""
import os
import signal
from pathlib import Path

from harness.waits import WaitTimeout, wait_until

# The session and accessibility bus daemons and the keyring daemon, as /proc names them (cut to
# 15 characters): what an autolaunched bus brings along and what would outlive the program.
BUS_DAEMONS = ("dbus-daemon", "dbus-launch", "at-spi-bus-laun", "gnome-keyring-d")


def processes_with_env(line, names=None):
    """Ids of the processes whose environment holds `line` (NAME=VALUE) and, when `names` is
    given, that are named one of them."""
    wanted = line.encode()
    found = []
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit() or int(proc.name) == os.getpid():
            continue
        try:
            if names is not None and (proc / "comm").read_text().strip() not in names:
                continue
            if wanted in (proc / "environ").read_bytes().split(b"\0"):
                found.append(int(proc.name))
        except OSError:
            continue  # gone meanwhile, or not ours to read
    return found


def stray_daemons(line):
    return processes_with_env(line, BUS_DAEMONS)


def stop_all(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


def end_all(line, seconds):
    """Waits, bounded, until every process whose environment holds `line` has ended (a web
    process still writing its cache as the program goes), then stops any left: a daemon the
    program had started would outlive it."""
    try:
        wait_until(f"processes with {line} ending", seconds,
                   lambda: not processes_with_env(line))
    except WaitTimeout:
        stop_all(processes_with_env(line))
