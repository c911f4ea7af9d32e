"""The whole program with its window, on the X display and the private session bus that
shell.sh sets up, checked from outside: the window tests (integration_tests, filter Shell* or
SHELL_TEST_FILTER), the tray read back by a tray host, the native file dialogs of --serve
answered with the keyboard, and the window on a desktop without a session bus."""
import os
import re
import subprocess
import time
from pathlib import Path

import pytest

from harness import vault
from harness.bridge import Bridge
from harness.clipboard import Clipboard, wait_until_capturing
from harness.dialogs import answered
from harness.gtest import list_tests, run_tests
from harness.processes import processes_with_env, stray_daemons
from harness.program import SCENARIO_MARKER, Program
from harness.session import display, session_bus
from harness.waits import wait_until

HERE = Path(__file__).resolve().parent
TRAY_HOST = HERE.parent / "tray_host.py"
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


def test_the_tray_shows_a_window_whose_page_was_released(binary, tmp_path):
    """The same host, with the program started hidden and its page released: the menu works
    on, and "Show Brindlemoor" brings the window back with its page made again."""
    host = subprocess.run(["/usr/bin/python3", str(TRAY_HOST), str(binary), str(tmp_path),
                           "released"], timeout=300)
    assert host.returncode == 0


# ---- the native file dialogs of --serve on a display ----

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


# ---- a hidden window's page is released, and comes back as it was ----

# Short, so the release is seen at once; the program's default is a minute.
RELEASE_ENV = {"BRINDLEMOOR_RELEASE_VIEW_AFTER_MS": "1000"}
WEB_PROCESSES = ("WebKitWebProces", "WebKitNetworkPr")
# Window coordinates of the page's parts (the window is 960 x 680): the title bar's theme button,
# a spot of the page's own background beside the clip list, an empty spot of the sidebar (whose
# colour is the theme's, and not the page background that a window shown again paints until the
# page is back), and the sidebar's "Code" filter.
THEME_BUTTON = (821, 16)
PAGE_BACKGROUND = (430, 520)
SIDEBAR = (90, 600)
CODE_FILTER = (50, 212)
CODE_FILTER_SPOT = (120, 212)


def window_id(title):
    found = subprocess.run(["xdotool", "search", "--name", f"^{title}$"],
                           env=dict(os.environ, DISPLAY=display()), capture_output=True,
                           text=True, timeout=10).stdout.split()
    return found[0] if found else None


def pixel(window, spot):
    """The colour at a spot of the window, "#RRGGBB"."""
    x, y = spot
    shot = subprocess.run(["import", "-window", window, "-crop", f"1x1+{x}+{y}", "-depth", "8",
                           "txt:-"], env=dict(os.environ, DISPLAY=display()),
                          capture_output=True, text=True, timeout=30)
    found = re.search(r"#[0-9A-Fa-f]{6}", shot.stdout)
    return found.group(0).upper() if found else None


def click(window, spot):
    x, y = spot
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"],
                   env=dict(os.environ, DISPLAY=display()), check=True, timeout=10)


def press_shortcut():
    subprocess.run(["xdotool", "key", "ctrl+shift+alt+v"], env=dict(os.environ, DISPLAY=display()),
                   check=True, timeout=10)


def log_text(program):
    logs = program.data / "logs"
    return "".join(f.read_text(errors="replace") for f in logs.iterdir()) if logs.is_dir() else ""


def eventually(seconds, read, wanted):
    """Reads until `wanted(value)` holds or `seconds` pass; the last value read, either way."""
    deadline = time.monotonic() + seconds
    value = read()
    while not wanted(value) and time.monotonic() < deadline:
        time.sleep(0.2)
        value = read()
    return value


@pytest.fixture(scope="module")
def released_and_back(binary, tmp_path_factory):
    """The window, its theme and filter changed, is hidden (with the shortcut) until its page is
    released; a copy is captured meanwhile; then a second launch shows the window again. Records
    what was seen at each step."""
    folder = tmp_path_factory.mktemp("released")
    marker = f"{SCENARIO_MARKER}={folder}"
    seen = {}
    with Program(binary, folder, display=display(), session_bus=session_bus(),
                 env=RELEASE_ENV) as program:
        wait_until("the page's web process", 60,
                   lambda: processes_with_env(marker, ("WebKitWebProces",)))
        wait_until("the shortcut", 60, lambda: "[shortcut] registered" in log_text(program))
        window = wait_until("the window", 30, lambda: window_id(WINDOW_TITLE))
        background = wait_until("the page painted", 60, lambda: (
            pixel(window, PAGE_BACKGROUND) not in (None, "#000000")
            and pixel(window, PAGE_BACKGROUND)))
        time.sleep(1)  # the page settles into its theme
        background = pixel(window, PAGE_BACKGROUND)
        seen["unfiltered"] = pixel(window, CODE_FILTER_SPOT)
        click(window, THEME_BUTTON)
        eventually(10, lambda: pixel(window, PAGE_BACKGROUND), lambda p: p != background)
        time.sleep(1)  # the theme's fade
        seen["theme"] = pixel(window, PAGE_BACKGROUND)
        seen["theme before"] = background
        seen["sidebar"] = pixel(window, SIDEBAR)
        click(window, CODE_FILTER)
        time.sleep(1)
        seen["filtered"] = pixel(window, CODE_FILTER_SPOT)

        press_shortcut()
        wait_until("the page released", 30, lambda: "[window] page released" in log_text(program))
        seen["web processes while released"] = eventually(
            30, lambda: processes_with_env(marker, WEB_PROCESSES), lambda found: not found)
        seen["map state while released"] = map_state(WINDOW_TITLE)
        clipboard = Clipboard(display(), folder / "xclip.log")
        wait_until_capturing(program, clipboard, "captured while released")
        seen["captured while released"] = vault.rows_like(program.vault,
                                                          "captured while released %")
        seen["web processes after the capture"] = processes_with_env(marker, WEB_PROCESSES)
        seen["state kept"] = "its state is kept" in log_text(program)

        # Shown again by a second launch (the shortcut and the tray take the same way in).
        shown = subprocess.run([str(binary), "--show"], env=program.environment,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        seen["second launch status"] = shown.returncode
        seen["map state shown again"] = eventually(30, lambda: map_state(WINDOW_TITLE),
                                                   lambda state: state == "IsViewable")
        seen["opened again"] = bool(eventually(
            30, lambda: "[window] page opened again" in log_text(program), bool))
        seen["web process again"] = bool(eventually(
            60, lambda: processes_with_env(marker, ("WebKitWebProces",)), bool))
        # The page is back once its sidebar is painted, in whichever theme.
        seen["sidebar again"] = eventually(60, lambda: pixel(window, SIDEBAR),
                                           lambda p: p == seen["sidebar"])
        seen["theme again"] = pixel(window, PAGE_BACKGROUND)
        time.sleep(1)
        seen["filter again"] = pixel(window, CODE_FILTER_SPOT)
        seen["status"] = program.stop(seconds=10)
    return seen


def test_a_hidden_windows_page_is_released_with_its_processes(released_and_back):
    assert released_and_back["web processes while released"] == []
    assert released_and_back["map state while released"] == "IsUnMapped"


def test_capture_goes_on_while_the_page_is_released(released_and_back):
    assert released_and_back["captured while released"] >= 1
    assert released_and_back["web processes after the capture"] == []


def test_showing_makes_the_page_again_with_its_theme(released_and_back):
    seen = released_and_back
    assert seen["theme"] != seen["theme before"], "the theme button did not change the theme"
    assert seen["second launch status"] == 0
    assert seen["map state shown again"] == "IsViewable"
    assert seen["opened again"] and seen["web process again"]
    assert seen["sidebar again"] == seen["sidebar"], "the theme was not kept"
    assert seen["theme again"] == seen["theme"], "the theme was not kept"
    assert seen["status"] == 0


def test_showing_makes_the_page_again_with_its_state(released_and_back):
    seen = released_and_back
    assert seen["filtered"] != seen["unfiltered"], "clicking the filter changed nothing"
    if not seen["state kept"]:
        pytest.skip("the page hands over no state (it has no window.brindlemoorPageState)")
    assert seen["filter again"] == seen["filtered"], "the filter was not kept"


def test_showing_while_the_page_is_being_released_keeps_a_page(binary, tmp_path):
    """With no delay the release begins the moment the window hides; shows that come at every
    stage of it (while the page is asked for its state, while its view goes) must each end with
    the window shown on a page of its own."""
    marker = f"{SCENARIO_MARKER}={tmp_path}"
    with Program(binary, tmp_path, display=display(), session_bus=session_bus(),
                 env={"BRINDLEMOOR_RELEASE_VIEW_AFTER_MS": "0"}) as program:
        wait_until("the shortcut", 60, lambda: "[shortcut] registered" in log_text(program))
        wait_until("the page's web process", 60,
                   lambda: processes_with_env(marker, ("WebKitWebProces",)))
        for pause in (0.0, 0.02, 0.05, 0.1, 0.2, 0.4, 0.8, 1.5):
            press_shortcut()  # hides; the release starts at once
            time.sleep(pause)
            press_shortcut()  # shows
            assert eventually(30, lambda: map_state(WINDOW_TITLE), lambda s: s == "IsViewable") \
                == "IsViewable", f"not shown again after {pause} s"
            assert eventually(60, lambda: processes_with_env(marker, ("WebKitWebProces",)), bool), \
                f"no page after a show {pause} s into its release"
        assert program.running()
        assert program.stop(seconds=10) == 0
