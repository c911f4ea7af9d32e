"""Copies on the scenario's X display with xclip, playing the other application; xclip serves
each copy from a background child until the next copy takes the clipboard over. Copies that
xclip cannot make (several targets at once, a concealed copy) come from x11_test_owner."""
import itertools
import sqlite3
import subprocess

from harness import vault
from harness.waits import WaitTimeout, wait_until

COPY_SECONDS = 10


class Clipboard:
    def __init__(self, display, log):
        self.display = display
        self.log = log  # xclip's complaints when the server goes away are kept, not shown
        self.owners = []  # x11_test_owner runs, each ending when a later copy takes over

    def _environment(self):
        return {"PATH": "/usr/bin:/bin", "DISPLAY": self.display}

    def _xclip(self, step, arguments, data):
        with open(self.log, "ab") as log:
            try:
                # No pipe for the output: the serving child keeps it open, and the wait would too.
                subprocess.run(["xclip", "-selection", "clipboard", *arguments, "-i"], input=data,
                               stdout=subprocess.DEVNULL, stderr=log, check=True,
                               timeout=COPY_SECONDS, env=self._environment())
            except subprocess.TimeoutExpired:
                raise WaitTimeout(f"{step}: did not end within {COPY_SECONDS} s") from None
            except subprocess.CalledProcessError as error:
                raise AssertionError(f"{step}: xclip exited with {error.returncode}") from None

    def copy_text(self, text):
        self._xclip(f"copying {text!r} with xclip", [], text.encode())

    def copy_png(self, path):
        self._xclip("copying a picture with xclip", ["-t", "image/png"], path.read_bytes())

    def offer(self, step, owner, *targets):
        """Takes the clipboard with x11_test_owner (the path `owner`) offering each of `targets`
        ("TARGET=TEXT" or "TARGET=@FILE") and returns once it says it owns the clipboard."""
        output = self.log.with_name(f"owner-{len(self.owners)}.out")
        with open(output, "wb") as out, open(self.log, "ab") as log:
            self.owners.append(subprocess.Popen([str(owner), *targets], stdin=subprocess.DEVNULL,
                                                stdout=out, stderr=log, env=self._environment()))
        wait_until(f"{step}: taking the clipboard", COPY_SECONDS,
                   lambda: "owning" in output.read_text().split("\n"))

    def close(self):
        """Ends every owner still serving its copy."""
        for owner in self.owners:
            if owner.poll() is None:
                owner.terminate()
            owner.wait(timeout=10)


def wait_until_capturing(program, clipboard, prefix):
    """The monitor starts a moment after the vault exists and does not see what was copied
    before, so probe texts are copied until one is captured (any of them: a slow machine may
    take a while). `prefix` starts no clip of the vault yet."""
    wait_until("creating the vault", 30,
               lambda: program.vault.exists() and program.vault.stat().st_size > 0)
    numbers = itertools.count(1)

    def captured_a_probe():
        if vault.rows_like(program.vault, f"{prefix} %") >= 1:
            return True
        clipboard.copy_text(f"{prefix} {next(numbers)}")
        return False

    wait_until("first capture of a probe", 30, captured_a_probe, interval=0.5,
               tolerate=(sqlite3.Error,))
