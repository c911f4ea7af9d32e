"""The weight and speed of the program's real window under Xvfb (run by window_weight.sh).

For each vault (copies of the benchmark vaults, 5,000 and 100,000 clips; 1,000,000 on request)
and each run, interleaved, one program is launched with its window (no --serve, no session bus,
no keyring) and measured from outside:

  launch -> painted    from just before the launch until the window shows clip rows;
  shown idle           CPU (utime + stime) and wake-ups (voluntary + involuntary context
                       switches of every thread) of the whole process tree (the program and
                       WebKit's web and network processes) over IDLE_SECONDS, once settled;
  PSS                  smaps_rollup of every process of the tree: shown, hidden before the page
                       is released, and hidden after it was released;
  hidden idle          as shown idle, before and after the release;
  show -> painted      from the shortcut press that shows the released window until its rows
                       are painted again.

The window is hidden and shown with the global shortcut (xdotool), as a user does. "Rows
painted" is seen in the window's pixels (XGetImage of the top of the clip list, polled every
10 ms): the band must show the page's background colour, taken from a calibration run on an
empty vault (which paints the frame and no rows), and differ from that background in at least
ROWS_MIN_FRACTION of its sampled pixels, as rows of text do and the empty frame does not.

WebKit's floor: a minimal GTK window with a web view (the same settings as the program's) that
loads a static page with rows of text and nothing else, timed the same way: from launch, and
from the moment its view was made.

Prints medians with the spread (min-max) of the runs and the ratio to each goal. Never fails on
a timing. Usage: window_weight.py BUILD_DIR [RUNS]; environment: WINDOW_WEIGHT_SIZES (e.g.
"5000,100000,1000000"), WINDOW_WEIGHT_VAULTS (folder holding empty/Brindlemoor.db,
vault-100000.db and, for 1M, vault-1000000.db; default BUILD_DIR/vaults), WINDOW_WEIGHT_BASELINE
(the build folder of an earlier program, measured beside this one run for run, up to hiding).
"""
import collections
import ctypes
import ctypes.util
import os
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TITLE = "Brindlemoor - Vault Application"
IDLE_SECONDS = 10
SETTLE_SECONDS = 5
RELEASE_AFTER_MS = 20_000
PAINT_TIMEOUT = 60
POLL_SECONDS = 0.01
# The top of the clip list (window coordinates): pinned and first recent rows land here.
BAND = (185, 40, 485, 200)  # x, y, width, height
SAMPLE_STEP = 3
ROWS_MIN_FRACTION = 0.03
STEADY_SECONDS = 1.5
HERE = Path(__file__).resolve().parent
CLK_TCK = os.sysconf("SC_CLK_TCK")

GOALS = {
    "launch -> painted (ms)": {5000: 400, 100000: 600},
    "shown idle CPU (%)": 1.0,
    "shown idle wake-ups (/s)": 20,
    "hidden idle CPU (%)": 0.1,
    "PSS shown (MB)": 150,
    "PSS hidden, released (MB)": 60,
}


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---- X: the window's pixels ----

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """A connection to the X server that reads a band of the program's window."""

    ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # An image of a window that is not mapped is an X error: a miss, not the end.
        self._ignore = self.ERROR_HANDLER(lambda display, event: 0)
        self.x.XSetErrorHandler(self._ignore)
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")
        self.env = dict(os.environ, DISPLAY=display)

    def find_window(self):
        found = subprocess.run(["xdotool", "search", "--name", f"^{TITLE}$"], env=self.env,
                               capture_output=True, text=True).stdout.split()
        return int(found[0]) if found else None

    def band(self, window):
        """The band's sampled pixels as 3-byte colours, or None when it cannot be read."""
        x, y, w, h = BAND
        image = self.x.XGetImage(self.display, window, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        try:
            img = image.contents
            if img.bits_per_pixel != 32:
                return None
            raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            step = SAMPLE_STEP
            return [raw[row * img.bytes_per_line + col * 4: row * img.bytes_per_line + col * 4 + 3]
                    for row in range(0, img.height, step) for col in range(0, img.width, step)]
        finally:
            self.x.XDestroyImage(image)


def background_of(pixels):
    return collections.Counter(pixels).most_common(1)[0][0]


def rows_fraction(pixels, background):
    """The share of the band that is not the page's background; None while the background
    itself is not painted (a black, unpainted window)."""
    if not pixels or background_of(pixels) != background:
        return None
    return sum(1 for p in pixels if p != background) / len(pixels)


def wait_painted(screen, since, background, process=None, rows=True):
    """Seconds from `since` until the window's band shows rows (or, with rows=False, the page's
    background); None after PAINT_TIMEOUT."""
    window = None
    while time.monotonic() - since < PAINT_TIMEOUT:
        if process is not None and process.poll() is not None:
            return None
        if window is None:
            window = screen.find_window()
        if window is not None:
            pixels = screen.band(window)
            if background is None:
                if pixels:
                    return time.monotonic() - since, pixels
            else:
                share = rows_fraction(pixels, background)
                if share is not None and (not rows or share >= ROWS_MIN_FRACTION):
                    return time.monotonic() - since
        time.sleep(POLL_SECONDS)
    return None


# ---- /proc: the process tree ----

def tree(root):
    children = collections.defaultdict(list)
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            children[int(stat[stat.rindex(")") + 2:].split()[1])].append(int(entry.name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo += children.get(pid, [])
    return found


def counters(root):
    """Per process of the tree: utime + stime in clock ticks; per thread, by (pid, tid): the
    nanoseconds on a CPU (schedstat, finer than the ticks) and the context switches."""
    ticks, nanoseconds, switches = {}, {}, {}
    for pid in tree(root):
        try:
            stat = Path(f"/proc/{pid}/stat").read_text()
            fields = stat[stat.rindex(")") + 2:].split()
            ticks[pid] = int(fields[11]) + int(fields[12])
            for task in Path(f"/proc/{pid}/task").iterdir():
                status = (task / "status").read_text()
                switches[(pid, task.name)] = sum(int(line.split()[1]) for line in
                                                 status.splitlines() if "ctxt_switches" in line)
                nanoseconds[(pid, task.name)] = int((task / "schedstat").read_text().split()[0])
        except OSError:
            continue
    return ticks, nanoseconds, switches


def idle(root, seconds):
    """(CPU % of one core, wake-ups per second) of the tree over `seconds`. The CPU time is the
    threads' time on a CPU (schedstat) when the kernel keeps it, else utime + stime; the
    wake-ups are the voluntary and involuntary context switches of every thread."""
    ticks0, ns0, sw0 = counters(root)
    start = time.monotonic()
    time.sleep(seconds)
    ticks1, ns1, sw1 = counters(root)
    elapsed = time.monotonic() - start
    wakeups = sum(v - sw0.get(k, 0) for k, v in sw1.items())
    if ns1:
        busy = sum(v - ns0.get(k, 0) for k, v in ns1.items()) / 1e9
    else:
        busy = sum(v - ticks0.get(k, v) for k, v in ticks1.items()) / CLK_TCK
    return 100.0 * busy / elapsed, wakeups / elapsed


def pss_mb(root, field="Pss:"):
    """The tree's PSS in MB (or another smaps_rollup field, e.g. "Pss_Anon:")."""
    total = 0
    for pid in tree(root):
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith(field):
                    total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024


def web_processes(root):
    names = []
    for pid in tree(root)[1:]:
        try:
            names.append(Path(f"/proc/{pid}/comm").read_text().strip())
        except OSError:
            pass
    return [n for n in names if n.startswith("WebKit")]


# ---- the program ----

class Session:
    def __init__(self, build, root, display):
        self.binary = build / "brindlemoor"
        self.root = root
        self.display = display
        self.home = root / "home"
        (self.home / "run").mkdir(parents=True, exist_ok=True)
        os.chmod(self.home / "run", 0o700)

    def environment(self, data, release_after_ms):
        return {
            "PATH": os.environ["PATH"], "HOME": str(self.home), "TZ": "UTC",
            "XDG_RUNTIME_DIR": str(self.home / "run"), "LOCALAPPDATA": str(data),
            "DISPLAY": self.display,
            # An address that leads nowhere: no keyring, and no bus autolaunched through X11.
            "DBUS_SESSION_BUS_ADDRESS": f"unix:path={self.root}/no-bus",
            "BRINDLEMOOR_RELEASE_VIEW_AFTER_MS": str(release_after_ms),
        }

    def launch(self, vault, binary=None, release_after_ms=RELEASE_AFTER_MS):
        data = self.root / "data"
        shutil.rmtree(data, ignore_errors=True)
        (data / "Brindlemoor").mkdir(parents=True)
        shutil.copyfile(vault, data / "Brindlemoor" / "Brindlemoor.db")
        os.sync()
        self.logs = data / "Brindlemoor" / "logs"
        env = self.environment(data, release_after_ms)
        started = time.monotonic()
        process = subprocess.Popen([str(binary or self.binary)], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return process, started

    def log_has(self, text):
        try:
            return any(text in f.read_text(errors="replace") for f in self.logs.iterdir())
        except OSError:
            return False

    def wait_log(self, text, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.log_has(text):
                return True
            time.sleep(0.05)
        return False

    def press_shortcut(self):
        subprocess.run(["xdotool", "key", "ctrl+shift+alt+v"], env={**os.environ,
                       "DISPLAY": self.display}, check=False)


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def measure(session, screen, vault, background, binary, releases=True):
    """One run of `binary` on one vault: every figure of the table, None where a step failed.
    Without `releases` (a build from before the page was released) the run ends once hidden."""
    figures = {}
    process, started = session.launch(vault, binary)
    try:
        painted = wait_painted(screen, started, background, process)
        figures["launch -> painted (ms)"] = painted * 1000 if painted is not None else None
        if painted is None or not session.wait_log("[shortcut] registered", 30):
            return figures
        time.sleep(SETTLE_SECONDS)
        figures["shown idle CPU (%)"], figures["shown idle wake-ups (/s)"] = \
            idle(process.pid, IDLE_SECONDS)
        figures["PSS shown (MB)"] = pss_mb(process.pid)

        hidden_at = time.monotonic()
        session.press_shortcut()
        time.sleep(2)
        figures["hidden idle CPU, before release (%)"], \
            figures["hidden idle wake-ups, before release (/s)"] = idle(process.pid, IDLE_SECONDS)
        figures["PSS hidden, before release (MB)"] = pss_mb(process.pid)
        if not releases:
            return figures

        deadline = hidden_at + RELEASE_AFTER_MS / 1000 + 30
        while web_processes(process.pid) and time.monotonic() < deadline:
            time.sleep(0.1)
        if web_processes(process.pid):
            log("window_weight: the hidden page was not released")
            return figures
        figures["release after hiding (s)"] = time.monotonic() - hidden_at
        time.sleep(2)
        figures["hidden idle CPU (%)"], figures["hidden idle wake-ups (/s)"] = \
            idle(process.pid, IDLE_SECONDS)
        figures["PSS hidden, released (MB)"] = pss_mb(process.pid)
        # The rest is clean pages of the toolkit's and WebKit's libraries, which the kernel may
        # take back and which other programs using them share.
        figures["  of which anonymous (MB)"] = pss_mb(process.pid, "Pss_Anon:")

        shown_at = time.monotonic()
        session.press_shortcut()
        painted = wait_painted(screen, shown_at, background, process)
        figures["show after release -> painted (ms)"] = \
            painted * 1000 if painted is not None else None
    finally:
        stop(process)
    return figures


def calibrate(session, screen, empty_vault):
    """The page's background colour, and the time to the frame on an empty vault (no rows)."""
    process, started = session.launch(empty_vault)
    try:
        # The frame is painted once the band holds one colour, not black, and keeps it: the
        # page may fade from one theme's background to the other's first.
        seen, since = None, None
        deadline = started + PAINT_TIMEOUT
        while time.monotonic() < deadline and process.poll() is None:
            got = wait_painted(screen, started, None, process)
            if got is None:
                return None
            now, pixels = time.monotonic(), got[1]
            colour = background_of(pixels)
            if colour == b"\x00\x00\x00" or rows_fraction(pixels, colour) != 0.0:
                seen = None
            elif colour != seen:
                seen, since = colour, now
            elif now - since >= STEADY_SECONDS:
                return seen, since - started
            time.sleep(POLL_SECONDS)
        return None
    finally:
        stop(process)


FLOOR_PAGE = """<!doctype html><html><body style="margin:0;background:#%s;font:13px sans-serif">
<div style="position:absolute;left:200px;top:50px">%s</div></body></html>"""


def floor(session, screen, background):
    """WebKit's own start: (launch -> painted, view made -> painted) of a bare web view."""
    colour = background[::-1].hex()  # the band's bytes are B, G, R
    rows = "".join(f"<div style='height:48px'>Clip {i} - a row of text to paint</div>"
                   for i in range(8))
    page = session.root / "floor.html"
    page.write_text(FLOOR_PAGE % (colour, rows))
    env = session.environment(session.root / "data", RELEASE_AFTER_MS)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    started = time.monotonic()
    process = subprocess.Popen(["/usr/bin/python3", str(HERE / "window_floor.py"), TITLE,
                                str(page)], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        painted = wait_painted(screen, started, background, process)
        if painted is None:
            return None, None
        view_made = None
        process.send_signal(signal.SIGTERM)
        out, _ = process.communicate(timeout=15)
        for line in out.splitlines():
            if line.startswith("view "):
                view_made = float(line.split()[1]) - started
        return painted * 1000, (painted - view_made) * 1000 if view_made is not None else None
    finally:
        stop(process)


# ---- vaults ----

def vault_of_size(size, vaults, work):
    """A copy of the benchmark vault with `size` clips: the 100k and 1M vaults as they are, any
    other size made once from the 100k one by keeping its newest clips."""
    named = vaults / f"vault-{size}.db"
    if named.exists():
        return named
    made = work / f"vault-{size}.db"
    if made.exists():
        return made
    source = vaults / "vault-100000.db"
    partial = work / f"vault-{size}.db.part"
    shutil.copyfile(source, partial)
    with sqlite3.connect(partial) as db:
        db.executescript(f"""
            PRAGMA foreign_keys = ON;
            CREATE TEMP TABLE gone AS SELECT id FROM clipboard_entries WHERE id NOT IN
                (SELECT id FROM clipboard_entries ORDER BY created_at DESC LIMIT {int(size)});
            DELETE FROM clipboard_entries_fts WHERE entry_id IN (SELECT id FROM gone);
            DELETE FROM clipboard_entries WHERE id IN (SELECT id FROM gone);
            DELETE FROM entry_tags_backfill_pending;
            INSERT INTO clipboard_entries_fts(clipboard_entries_fts) VALUES ('optimize');
            INSERT INTO clipboard_entries_trigram(clipboard_entries_trigram) VALUES ('optimize');
        """)
    with sqlite3.connect(partial) as db:
        db.execute("VACUUM")
    partial.rename(made)
    return made


# ---- the table ----

def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-", None
    median = statistics.median(values)
    shown = (lambda v: f"{v:.2f}") if max(values) < 10 else (lambda v: f"{v:.1f}")
    return f"{shown(median)} ({shown(min(values))}-{shown(max(values))})", median


def goal_of(name, size):
    goal = GOALS.get(name)
    return goal.get(size) if isinstance(goal, dict) else goal


def table(title, columns, rows, runs):
    """Prints one Markdown table: a column per (label, {name: values}), then goal and ratio (of
    the first column of each size to the goal)."""
    print(f"| {title}, {runs} interleaved runs | "
          + " | ".join(f"{label} median (min-max)" for label, _, _ in columns) + " | goal | ratio |")
    print("|---|" + "---|" * len(columns) + "---|---|")
    for name in rows:
        cells, goals, ratios = [], [], []
        for label, size, figures in columns:
            text, median = spread(figures.get(name, []))
            cells.append(text)
            goal = goal_of(name, size)
            if goal is not None and label.endswith("clips"):
                goals.append(str(goal))
                if median is not None:
                    ratios.append(f"{median / goal:.2f}x")
        print(f"| {name} | " + " | ".join(cells) + f" | {' / '.join(goals) or '-'} | "
              f"{' / '.join(ratios) or '-'} |")


def main():
    build = Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    sizes = [int(s) for s in os.environ.get("WINDOW_WEIGHT_SIZES", "5000,100000").split(",")]
    vaults = Path(os.environ.get("WINDOW_WEIGHT_VAULTS", build / "vaults"))
    # An earlier build to measure beside this one, run for run (its page is never released).
    baseline = os.environ.get("WINDOW_WEIGHT_BASELINE")
    baseline = Path(baseline).resolve() / "brindlemoor" if baseline else None
    cache = build / "vaults-window"
    cache.mkdir(exist_ok=True)
    empty = vaults / "empty" / "Brindlemoor.db"
    for needed in [build / "brindlemoor", empty, vaults / "vault-100000.db"] + \
            ([baseline] if baseline else []):
        if not needed.exists():
            log(f"window_weight: {needed} is missing (bench_vault_speed makes the vaults)")
            return 1
    chosen = {size: vault_of_size(size, vaults, cache) for size in sizes}

    with tempfile.TemporaryDirectory(prefix="brindlemoor-window.") as tmp:
        root = Path(tmp)
        display_file = root / "display"
        with open(display_file, "w") as out:
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(out.fileno()), "-screen", "0",
                                     "1280x900x24", "-nolisten", "tcp"], pass_fds=[out.fileno()],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 10
            while not display_file.read_text().strip() and time.monotonic() < deadline:
                time.sleep(0.05)
            display = ":" + display_file.read_text().strip()
            screen = Screen(display)
            session = Session(build, root, display)

            calibration = calibrate(session, screen, empty)
            if calibration is None:
                log("window_weight: the empty vault's frame was never painted")
                return 1
            background, _ = calibration
            results = collections.defaultdict(lambda: collections.defaultdict(list))
            earlier = collections.defaultdict(lambda: collections.defaultdict(list))
            starts = collections.defaultdict(list)
            for run in range(runs):
                for size in sizes:
                    log(f"window_weight: run {run + 1}/{runs}, {size} clips")
                    for name, value in measure(session, screen, chosen[size], background,
                                               session.binary).items():
                        results[size][name].append(value)
                    if baseline:
                        for name, value in measure(session, screen, chosen[size], background,
                                                   baseline, releases=False).items():
                            earlier[size][name].append(value)
                got = calibrate(session, screen, empty)
                starts["empty vault: launch -> frame painted (ms)"].append(
                    got[1] * 1000 if got else None)
                launch_ms, view_ms = floor(session, screen, background)
                starts["WebKit floor, a bare view: launch -> painted (ms)"].append(launch_ms)
                starts["WebKit floor, a bare view: view made -> painted (ms)"].append(view_ms)
        finally:
            xvfb.terminate()
            xvfb.wait()

    columns = []
    for size in sizes:
        columns.append((f"{size:,} clips", size, results[size]))
        if baseline:
            columns.append((f"{size:,}, earlier build", size, earlier[size]))
    rows = list(dict.fromkeys(name for size in sizes for name in results[size]))
    table("the window under Xvfb", columns, rows, runs)
    print()
    table("start-up floors", [("ms", None, starts)], list(starts), runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
