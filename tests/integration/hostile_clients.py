"""Hostile neighbours on the loopback: other local programs that open connections to the page
bridge and never finish their requests, while the page goes on calling it.

Starts the built program with --serve on a fresh data folder and, all at once:
  - 200 connections that never send a byte,
  - 200 connections that send their request headers one byte a second,
  - one request whose header line is 1 MB long,
  - one request with 10,000 header fields,
and meanwhile times the page's own calls (POST /api/call/GetAppVersion with the token, each on a
fresh connection, as a browser opens them) from a second client. Reads the program's memory and
descriptor count from /proc before, during and after. Then, with the same attack running again,
sends SIGTERM and times the end of the program.

Checks: every call answered within 1 s during the attack, memory grew by at most 20 MB, the
descriptor count returned to its old value once the attack ended, and SIGTERM ended the program,
with status 0, within 2 s. Prints the figures it measured. Every loop is bounded.

Outcomes go to the results file named by BRINDLEMOOR_RESULTS ("pass 1 NAME" lines), as the
shell helpers of the integration layer write them.
Usage: hostile_clients.py PROGRAM DATA_FOLDER
"""
import http.client
import os
import selectors
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

# The scenarios' harness reads the page line; one reading of it serves every test.
sys.path.insert(0, str(Path(__file__).resolve().parent / "scenarios"))
from harness.program import page_lines  # noqa: E402

PROGRAM, FOLDER = sys.argv[1], sys.argv[2]
RESULTS = os.environ["BRINDLEMOOR_RESULTS"]

SILENT_CONNECTIONS = 200
TRICKLING_CONNECTIONS = 200
BIG_LINE_BYTES = 1_000_000
MANY_HEADERS = 10_000
ATTACK_SECONDS = 20  # several of the bridge's 5 s read timeouts
CALL_INTERVAL = 0.2
CALL_BOUND = 1.0  # what the page may wait for an answer during the attack
CALL_TIMEOUT = 10.0  # how long one call is waited for at most, to measure a stall at all
MEMORY_BOUND_KB = 20 * 1024
STOP_BOUND = 2.0


def record(passed, name):
    print(("ok: " if passed else "FAIL: ") + name, flush=True)
    with open(RESULTS, "a") as results:
        results.write(f"{'pass' if passed else 'fail'} 1 {name}\n")


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def rollup_kb(pid, *fields):
    """The sum of the given fields of /proc/PID/smaps_rollup."""
    total = 0
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            name, _, rest = line.partition(":")
            if name in fields:
                total += int(rest.split()[0])
    return total


def memory(pid):
    """Resident, proportional and private memory in kB. Growth is judged on the resident size
    alone: the other two also move when other processes that map the same libraries start or end
    (a page another process stops mapping turns private without a byte more in use)."""
    return {"rss": status_kb(pid, "VmRSS"), "pss": rollup_kb(pid, "Pss"),
            "private": rollup_kb(pid, "Private_Clean", "Private_Dirty")}


def fd_count(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def start_program():
    out = open(os.path.join(FOLDER, "stdout"), "w+")
    env = {"PATH": os.environ["PATH"], "HOME": os.path.join(FOLDER, "home"),
           "LOCALAPPDATA": os.path.join(FOLDER, "local"), "TZ": "UTC"}
    os.makedirs(env["HOME"], exist_ok=True)
    proc = subprocess.Popen([PROGRAM, "--serve"], stdout=out, stderr=subprocess.STDOUT, env=env)
    for _ in range(300):  # 30 s
        out.seek(0)
        found = page_lines(out.read())
        if found:
            return proc, found[0].port, found[0].token
        if proc.poll() is not None:
            break
        time.sleep(0.1)
    proc.kill()
    proc.wait()
    raise SystemExit("the program did not print its page line within 30 s")


def call(port, token):
    """One page call on a fresh connection: (seconds it took, the answer or the error)."""
    started = time.monotonic()
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=CALL_TIMEOUT)
    try:
        conn.request("POST", "/api/call/GetAppVersion", body="[]",
                     headers={"X-Brindlemoor-Token": token, "Content-Type": "application/json"})
        response = conn.getresponse()
        body = response.read().decode()
        answer = f"{response.status} {body}"
    except OSError as e:
        answer = f"error: {e!r}"
    finally:
        conn.close()
    return time.monotonic() - started, answer


class Attack:
    """The hostile connections, driven from one thread without blocking on any of them."""

    def __init__(self, port):
        self.port = port
        self.sockets = []
        self.pending = {}  # socket -> bytes still to send
        self.trickling = []  # (socket, request bytes, bytes sent)
        self.stop = threading.Event()
        self.thread = None

    def connect(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(5)
        s.connect(("127.0.0.1", self.port))
        s.setblocking(False)
        self.sockets.append(s)
        return s

    def open(self):
        host = f"Host: 127.0.0.1:{self.port}\r\n".encode()
        for _ in range(SILENT_CONNECTIONS):
            self.connect()
        for i in range(TRICKLING_CONNECTIONS):
            request = b"GET / HTTP/1.1\r\n" + host + f"X-Slow-{i}: ".encode() + b"a" * 4096
            self.trickling.append([self.connect(), request, 0])
        big = b"GET / HTTP/1.1\r\n" + host + b"X-Big: " + b"b" * BIG_LINE_BYTES + b"\r\n\r\n"
        self.pending[self.connect()] = big
        many = b"GET / HTTP/1.1\r\n" + host + b"".join(
            f"X-Many-{i}: v\r\n".encode() for i in range(MANY_HEADERS)) + b"\r\n"
        self.pending[self.connect()] = many

    def run(self, seconds):
        deadline = time.monotonic() + seconds
        next_byte = time.monotonic()
        while not self.stop.is_set() and time.monotonic() < deadline:
            if time.monotonic() >= next_byte:
                next_byte += 1.0
                for entry in self.trickling:
                    s, request, sent = entry
                    if sent < len(request):
                        try:
                            entry[2] += s.send(request[sent:sent + 1])
                        except OSError:
                            entry[2] = len(request)  # the bridge closed it
            for s, rest in list(self.pending.items()):
                try:
                    n = s.send(rest[:65536])
                    self.pending[s] = rest[n:]
                except BlockingIOError:
                    pass
                except OSError:
                    self.pending[s] = b""
                if not self.pending[s]:
                    del self.pending[s]
            # Answers (a refusal, say) are read and dropped, as a client that never looks.
            for s in self.sockets:
                try:
                    s.recv(65536)
                except OSError:
                    pass
            time.sleep(0.05)

    def start(self, seconds):
        self.open()
        self.thread = threading.Thread(target=self.run, args=(seconds,), daemon=True)
        self.thread.start()

    def close(self):
        self.stop.set()
        if self.thread:
            self.thread.join(timeout=10)
        for s in self.sockets:
            s.close()
        self.sockets.clear()


def sample(pid, stats):
    now = memory(pid)
    now["fds"] = fd_count(pid)
    for key, value in now.items():
        stats[key] = max(stats.get(key, 0), value)


def main():
    proc, port, token = start_program()
    pid = proc.pid
    try:
        for _ in range(5):  # the first calls warm the server up
            call(port, token)
        time.sleep(0.5)
        before = memory(pid)
        before["fds"] = fd_count(pid)
        print(f"  before the attack: VmRSS {before['rss']} kB, PSS {before['pss']} kB, private "
              f"{before['private']} kB, {before['fds']} descriptors", flush=True)

        attack = Attack(port)
        attack.start(ATTACK_SECONDS)
        during = {}
        latencies, failures = [], []
        ends = time.monotonic() + ATTACK_SECONDS
        while time.monotonic() < ends:
            took, answer = call(port, token)
            latencies.append(took)
            if answer != '200 "1.3.3"':
                failures.append(answer)
            sample(pid, during)
            time.sleep(CALL_INTERVAL)
        attack.close()

        worst = max(latencies)
        print(f"  page calls during the attack: {len(latencies)}, median "
              f"{statistics.median(latencies) * 1000:.1f} ms, worst {worst * 1000:.1f} ms, "
              f"{len(failures)} failed {failures[:3]}", flush=True)
        print("  during the attack: " + ", ".join(
            f"{name} peak {during[key]} kB ({during[key] - before[key]:+d})"
            for key, name in (("rss", "VmRSS"), ("pss", "PSS"), ("private", "private"))) +
            f", descriptors peak {during['fds']}", flush=True)
        record(not failures and worst <= CALL_BOUND,
               f"every page call answered within {CALL_BOUND:.0f} s during the attack")
        record(during["rss"] - before["rss"] <= MEMORY_BOUND_KB,
               "memory grew by at most 20 MB during the attack")

        fds = fd_count(pid)
        for _ in range(100):  # 10 s for the bridge to let the closed connections go
            fds = fd_count(pid)
            if fds <= before["fds"]:
                break
            time.sleep(0.1)
        print(f"  after the attack: {fds} descriptors", flush=True)
        record(fds == before["fds"], "descriptors back to their old count after the attack")
        took, answer = call(port, token)
        record(answer == '200 "1.3.3"', "the bridge answers after the attack")

        attack = Attack(port)
        attack.start(60)
        time.sleep(6)  # past the bridge's read timeout, so the attack holds what it can
        sent = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        try:
            code = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None
        took = time.monotonic() - sent
        attack.close()
        print(f"  SIGTERM during the attack: ended after {took * 1000:.0f} ms with status {code}"
              if code is not None else "  SIGTERM during the attack: still running after 30 s",
              flush=True)
        record(code == 0 and took <= STOP_BOUND,
               f"SIGTERM during the attack ends the program with 0 within {STOP_BOUND:.0f} s")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


main()
