"""Waits that are always bounded and name what they waited for."""
import time


class WaitTimeout(AssertionError):
    """A wait ran out; the message names the step that was waited for."""


def wait_until(step, seconds, condition, *, interval=0.1, tolerate=()):
    """Polls condition() until it gives a true value, and returns that value. Exceptions of the
    types in `tolerate` count as "not yet" (a file or table that does not exist yet). Raises
    WaitTimeout naming the step when `seconds` pass first."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = condition()
        except tolerate:
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WaitTimeout(f"{step}: still waiting after {seconds} s")
        time.sleep(interval)
