"""The built program, started the way a user does on a scenario folder of its own, and stopped
with a signal within a bound. Its standard output and error go to files in that folder, read
back while it runs."""
import os
import re
import signal
import subprocess
from dataclasses import dataclass
from pathlib import Path

from harness.processes import end_all
from harness.waits import WaitTimeout, wait_until

# The line that says start-up is over and where the page is: printed once, on standard output.
PAGE_LINE = re.compile(r"^Brindlemoor page: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})$",
                       re.MULTILINE)

# The variable that marks every process started for a scenario, so that what the program starts
# (and leaves behind) can be found by its environment.
SCENARIO_MARKER = "SCENARIO_DIR"


@dataclass(frozen=True)
class Page:
    port: int
    token: str


def page_lines(text):
    """The page lines in a program's output, as Page values."""
    return [Page(int(port), token) for port, token in PAGE_LINE.findall(text)]


def clean_environment(folder, *, display=None, session_bus=None, overrides=None):
    """What the program gets to see: its own home, runtime, XDG and data folders under `folder`
    and nothing of the caller's desktop: no display and no session bus unless given. Entries of
    `overrides` replace those (None removes one)."""
    folder = Path(folder)
    env = {
        "PATH": os.environ["PATH"],
        "TZ": os.environ.get("TZ", "UTC"),
        "HOME": str(folder / "home"),
        "XDG_RUNTIME_DIR": str(folder / "run"),
        "XDG_DATA_HOME": str(folder / "xdg-data"),
        "XDG_CONFIG_HOME": str(folder / "xdg-config"),
        "XDG_CACHE_HOME": str(folder / "xdg-cache"),
        "LOCALAPPDATA": str(folder / "local"),
        SCENARIO_MARKER: str(folder),
    }
    if display:
        env["DISPLAY"] = display
    if session_bus:
        env["DBUS_SESSION_BUS_ADDRESS"] = session_bus
    for name, value in (overrides or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    for name in ("HOME", "XDG_RUNTIME_DIR"):
        if env.get(name):
            Path(env[name]).mkdir(mode=0o700, parents=True, exist_ok=True)
    return env


class Program:
    """One run of the program. Usage: Program(binary, folder, "--serve", display=...), then
    page(), stop(); or finish() for a run that ends by itself. A Program is also a context
    manager that ends the run however the block is left."""

    def __init__(self, binary, folder, *args, display=None, session_bus=None, env=None,
                 umask=-1):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.environment = clean_environment(self.folder, display=display,
                                             session_bus=session_bus, overrides=env)
        local = self.environment.get("LOCALAPPDATA")
        self.data = Path(local) / "Brindlemoor" if local else None
        # Each run of a folder keeps its own output beside the earlier runs'.
        runs = len(list(self.folder.glob("program-*.stdout")))
        self.stdout_path = self.folder / f"program-{runs + 1}.stdout"
        self.stderr_path = self.folder / f"program-{runs + 1}.stderr"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([str(binary), *args], env=self.environment,
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                            umask=umask)

    @property
    def vault(self):
        return self.data / "Brindlemoor.db"

    def stdout(self):
        return self.stdout_path.read_text(errors="replace")

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def running(self):
        return self.process.poll() is None

    def page(self, seconds=30):
        """Waits for the page line and gives the port and token it names."""
        found = wait_until("the page line", seconds, lambda: page_lines(self.stdout())
                           or not self.running())
        if found is True:
            raise AssertionError(f"the program ended (status {self.process.returncode}) "
                                 f"before printing the page line; its output:\n"
                                 f"{self.stdout()}{self.stderr()}")
        return found[0]

    def stop(self, signum=signal.SIGTERM, seconds=10):
        """Sends the signal and gives the exit status (negative: ended by that signal). A run
        still going after `seconds` is killed, and the stop fails naming the signal."""
        if self.running():
            self.process.send_signal(signum)
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.kill()
            raise WaitTimeout(f"the program was still running {seconds} s after "
                              f"{signal.Signals(signum).name}") from None

    def kill(self):
        """SIGKILL, as a crash or a power cut would end it."""
        if self.running():
            self.process.kill()
        self.process.wait()

    def finish(self, step, seconds=30):
        """The exit status of a run expected to end by itself; fails naming the step if it
        does not end within the bound."""
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.kill()
            raise WaitTimeout(f"{step}: did not end within {seconds} s") from None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        """Ends the run and whatever it started, so that nothing of it outlives the scenario."""
        if self.running():
            try:
                self.stop(signal.SIGTERM, seconds=3)
            except WaitTimeout:
                pass  # killed; the test has failed or is failing for its own reason
        end_all(f"{SCENARIO_MARKER}={self.folder}", seconds=10)
