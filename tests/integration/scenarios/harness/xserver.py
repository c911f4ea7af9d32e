"""An X server of a scenario's own (Xvfb), for a scenario that ends its server on purpose."""
import os
import subprocess


class XServer:
    """Xvfb on a free display number, told by the server itself (-displayfd). A context manager
    that ends the server however the block is left."""

    def __init__(self, screen="640x480x24"):
        read_end, write_end = os.pipe()
        # -noreset: without it the server resets whenever its last client leaves, and a client
        # that connects during the reset is refused.
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp",
             "-noreset"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.stop()
            raise AssertionError("starting Xvfb: it told no display number")
        self.display = f":{number}"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()
