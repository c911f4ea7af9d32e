"""The program's native file dialogs on the scenario's X display, answered with the keyboard as a
user does (tests/e2e/support/answer-dialog.sh types a path or presses Escape)."""
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from harness.session import display
from harness.waits import wait_until

ANSWER_DIALOG = Path(__file__).resolve().parents[3] / "e2e" / "support" / "answer-dialog.sh"


def dialog_shown(title):
    """True while a window with exactly this title is shown on the display."""
    search = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                            env={"DISPLAY": display(), "PATH": "/usr/bin:/bin"},
                            capture_output=True, timeout=10)
    return bool(search.stdout.strip())


def answered(bridge, operation, arguments, title, answer, seconds=60):
    """Calls an operation that opens a file dialog and answers the dialog ("cancel" presses
    Escape, anything else is typed as a path); gives the operation's answer."""
    # The operation answers as soon as its dialog is answered, and the toolkit may take the
    # dialog off the screen only after that: a dialog of the same title still shown would be
    # taken for the next one.
    wait_until(f"the last {title} dialog gone", 30, lambda: not dialog_shown(title))
    with ThreadPoolExecutor(1) as pool:
        call = pool.submit(bridge.call, operation, *arguments, seconds=seconds + 30)
        subprocess.run([str(ANSWER_DIALOG), title, answer], check=True, timeout=seconds)
        wait_until(f"the answer of {operation} once its dialog closed", seconds, call.done)
        return call.result()


def choose_import_file(bridge, path):
    """Chooses the file in the program's "Import Clips" dialog: the program imports only a file
    its own dialog was given."""
    chosen = answered(bridge, "PickImportFile", [], "Import Clips", str(path))
    assert chosen == str(path), f"the open dialog answered {chosen!r}"
