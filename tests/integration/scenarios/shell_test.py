"""The whole program with its window, on the X display and the private session bus that
shell.sh sets up, checked from outside: the window tests (integration_tests, filter Shell* or
SHELL_TEST_FILTER), the tray read back by a tray host, the native file dialogs of --serve
answered with the keyboard, and the window on a desktop without a session bus."""
import os
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from harness.bridge import Bridge
from harness.gtest import list_tests, run_tests
from harness.processes import processes_with_env, stray_daemons
from harness.program import SCENARIO_MARKER, Program
from harness.session import display, session_bus
from harness.waits import wait_until

HERE = Path(__file__).resolve().parent
TRAY_HOST = HERE.parent / "tray_host.py"
ANSWER_DIALOG = HERE.parent.parent / "e2e" / "support" / "answer-dialog.sh"
WINDOW_TEST_FILTER = os.environ.get("SHELL_TEST_FILTER") or "Shell*"
NO_TEST_MATCHED = "no test matches the filter"


# ---- the window tests, one pytest test each ----

def pytest_generate_tests(metafunc):
    if "window_test" in metafunc.fixturenames:
        binary = Path(metafunc.config.getoption("--build-dir")) / "integration_tests"
        names = list_tests(binary, WINDOW_TEST_FILTER) or [NO_TEST_MATCHED]
        metafunc.parametrize("window_test", names)


@pytest.fixture(scope="session")
def window_test_run(build_dir, binary, tmp_path_factory):
    env = dict(os.environ, BRINDLEMOOR_BIN=str(binary))
    report = tmp_path_factory.mktemp("window-tests") / "report.json"
    return run_tests(build_dir / "integration_tests", WINDOW_TEST_FILTER, report, 600, env)


def test_window_test(window_test, window_test_run):
    assert window_test != NO_TEST_MATCHED, f"{NO_TEST_MATCHED} {WINDOW_TEST_FILTER}"
    outcome, reason = window_test_run.outcome(window_test)
    if outcome == "skipped":
        pytest.skip(reason)
    assert outcome == "passed", reason


def test_window_tests_end_with_status_0(window_test_run):
    assert window_test_run.status == 0, window_test_run.output[-3000:]


# ---- the tray ----

def test_tray_menu_is_read_back_by_a_tray_host(binary, tmp_path):
    """tray_host.py plays a desktop panel on the session bus; it starts the program and exits 1
    on its first failed check, each printed as it is made."""
    host = subprocess.run(["/usr/bin/python3", str(TRAY_HOST), str(binary), str(tmp_path)],
                          timeout=300)
    assert host.returncode == 0


# ---- the native file dialogs of --serve on a display ----

def dialog_shown(title):
    """True while a window with exactly this title is shown on the display."""
    search = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                            capture_output=True, timeout=10)
    return bool(search.stdout.strip())


def answered(bridge, operation, arguments, title, answer):
    """Calls an operation that opens a file dialog and answers the dialog with the keyboard, as
    a user does; gives the operation's answer."""
    # The operation answers as soon as its dialog is answered, and the toolkit may take the
    # dialog off the screen only after that: a dialog of the same title still shown would be
    # taken for the next one.
    wait_until(f"the last {title} dialog gone", 30, lambda: not dialog_shown(title))
    with ThreadPoolExecutor(1) as pool:
        call = pool.submit(bridge.call, operation, *arguments)
        subprocess.run([str(ANSWER_DIALOG), title, answer], check=True, timeout=60)
        wait_until(f"the answer of {operation} once its dialog closed", 60, call.done)
        return call.result()


@pytest.fixture(scope="module")
def dialogs(binary, tmp_path_factory):
    """An export to a typed path, an import file picked, and a cancelled pick."""
    folder = tmp_path_factory.mktemp("dialogs")
    bundle = str(folder / "out.clipbundle")
    with Program(binary, folder, "--serve", display=display(), session_bus=session_bus()) as program:
        bridge = Bridge(program.page(seconds=60))
        bridge.call("CreateManualEntry", "a clip for the dialogs", "", "text")
        results = {
            "export": answered(bridge, "ExportClips", [["text"], False], "Export Clips", bundle),
            "bundle size": os.path.getsize(bundle) if os.path.exists(bundle) else 0,
            "pick": answered(bridge, "PickImportFile", [], "Import Clips", bundle),
            "cancelled pick": answered(bridge, "PickImportFile", [], "Import Clips", "cancel"),
            "bundle": bundle,
        }
        program.stop(seconds=10)
    return results


def test_export_goes_to_the_typed_path(dialogs):
    assert dialogs["export"]["exported"] == 1 and dialogs["bundle size"] > 0, dialogs["export"]


def test_import_file_is_picked(dialogs):
    assert dialogs["pick"] == dialogs["bundle"]


def test_cancelled_pick_answers_an_empty_path(dialogs):
    assert dialogs["cancelled pick"] == ""


# ---- the window without a session bus ----

# An absence is seen only over a while: long enough for the toolkit, the tray and the page to
# have started whatever they would autolaunch.
AUTOLAUNCH_WATCH_SECONDS = 3


@pytest.fixture(scope="module")
def window_without_bus(binary, tmp_path_factory):
    """The window on a desktop without a session bus: no address and nothing at
    $XDG_RUNTIME_DIR/bus. Records whether it came up with its page (a web process) and the bus
    daemons seen while it ran; leaving the run stops any of them."""
    folder = tmp_path_factory.mktemp("no-bus")
    marker = f"{SCENARIO_MARKER}={folder}"
    seen = set()
    with Program(binary, folder, display=display()) as program:
        came_up = wait_until("window without a session bus", 60,
                             lambda: processes_with_env(marker, ("WebKitWebProces",)))
        watch_until = time.monotonic() + AUTOLAUNCH_WATCH_SECONDS
        while time.monotonic() < watch_until:
            seen.update(stray_daemons(marker))
            time.sleep(0.1)
        program.stop(seconds=10)
    return {"came up": bool(came_up), "bus daemons": seen}


def test_the_window_comes_up_without_a_session_bus(window_without_bus):
    assert window_without_bus["came up"]


def test_no_bus_is_autolaunched_for_the_window(window_without_bus):
    assert not window_without_bus["bus daemons"]


# ---- a start at login: the window waits until it is asked for ----

WINDOW_TITLE = "Brindlemoor - Vault Application"


def map_state(title):
    """How the window of that title is mapped ("IsViewable", "IsUnMapped"), or None while no
    window has that title."""
    info = subprocess.run(["xwininfo", "-name", title], env=dict(os.environ, DISPLAY=display()),
                          capture_output=True, text=True, timeout=10)
    for line in info.stdout.splitlines():
        if line.strip().startswith("Map State:"):
            return line.split(":", 1)[1].strip()
    return None


def test_a_hidden_start_shows_the_window_only_when_asked(binary, tmp_path):
    marker = f"{SCENARIO_MARKER}={tmp_path}"
    with Program(binary, tmp_path, "--hidden", display=display()) as program:
        wait_until("the hidden window's page", 60,
                   lambda: processes_with_env(marker, ("WebKitWebProces",)))
        wait_until("the hidden window", 30, lambda: map_state(WINDOW_TITLE))
        assert map_state(WINDOW_TITLE) == "IsUnMapped"
        shown = subprocess.run([str(binary), "--show"], env=program.environment,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        assert shown.returncode == 0, shown.stdout + shown.stderr
        wait_until("the window shown by --show", 30,
                   lambda: map_state(WINDOW_TITLE) == "IsViewable")
        assert program.stop(seconds=10) == 0
