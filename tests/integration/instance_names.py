"""Names the single-instance lock of a running program: the Unix sockets it listens on and the
files it holds locks on, read from /proc. Whatever the lock is made of, these are the names that
another user would have to take first to keep the program from holding it.

Prints one line per name: "socket @NAME" (abstract), "socket PATH" or "lock PATH".
Usage: instance_names.py PID
"""
import os
import re
import sys

pid = sys.argv[1]
fd_dir = f"/proc/{pid}/fd"


def open_fds():
    """The program's descriptors: number -> link target."""
    fds = {}
    for fd in os.listdir(fd_dir):
        try:
            fds[fd] = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            pass
    return fds


fds = open_fds()
socket_inodes = {m.group(1) for m in (re.fullmatch(r"socket:\[(\d+)\]", t) for t in fds.values()) if m}

# Listening sockets (flag __SO_ACCEPTCON) of the program. A path bound through a directory's
# descriptor ("/proc/self/fd/N/...") is given as the directory's own path.
LISTENING = 0x10000
with open("/proc/net/unix") as table:
    next(table)
    for line in table:
        fields = line.split()
        if len(fields) < 8 or fields[6] not in socket_inodes or not int(fields[3], 16) & LISTENING:
            continue
        path = fields[7]
        through = re.match(r"/proc/self/fd/(\d+)/(.*)", path)
        if through and through.group(1) in fds:
            path = os.path.join(fds[through.group(1)], through.group(2))
        print("socket", path)

# Files the program holds a lock on (flock or fcntl), found by their inode among its descriptors.
locked = set()
with open("/proc/locks") as table:
    for line in table:
        fields = line.split()
        if "->" in fields or len(fields) < 6 or fields[4] != pid:
            continue
        locked.add(int(fields[5].split(":")[2]))
for fd, target in fds.items():
    try:
        if os.stat(os.path.join(fd_dir, fd)).st_ino in locked:
            print("lock", target)
    except OSError:
        pass
