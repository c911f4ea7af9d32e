"""Plays another user who tries to take a program's single-instance lock before it starts: binds
every socket name and locks every file it is given, then holds what it got, accepting connections
and never answering them, until it is stopped or its time runs out.

Prints "refused: NAME: REASON" or "took: NAME" per name, then "ready".
Usage: instance_squatter.py SECONDS NAME... (names as instance_names.py prints them)
"""
import fcntl
import select
import socket
import sys
import time

seconds = float(sys.argv[1])
names = sys.argv[2:]
held, listeners = [], []
for name in names:
    kind, target = name.split(" ", 1)
    try:
        if kind == "socket":
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.bind("\0" + target[1:] if target.startswith("@") else target)
            s.listen(16)
            listeners.append(s)
        else:
            f = open(target, "a")
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            held.append(f)
        print("took:", name, flush=True)
    except OSError as e:
        print(f"refused: {name}: {e.strerror}", flush=True)
print("ready", flush=True)

clients = []
deadline = time.monotonic() + seconds
while time.monotonic() < deadline:
    if not listeners:
        time.sleep(min(1.0, max(0.0, deadline - time.monotonic())))
        continue
    ready, _, _ = select.select(listeners, [], [], 1.0)
    for listener in ready:
        client, _ = listener.accept()
        clients.append(client)
