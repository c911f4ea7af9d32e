"""Starts the built program the way a user does, on a temporary data folder, and checks what it
leaves behind: the data folders, the vault, the dated log file, owner-only files whatever was
there before, a clean exit on SIGINT and SIGTERM, the page served for a browser, a prompt end
when asked to stop during start-up, and the starts that cannot go on.

Each scenario runs once, in a fixture that records what happened; the tests judge the record."""
import re
import signal
import socket
import threading
from dataclasses import dataclass, field
from pathlib import Path

import pytest

from harness.bridge import Bridge
from harness.files import dated_log_name, mode
from harness.program import Program, page_lines
from harness.waits import wait_until


@dataclass
class Run:
    """What one run of the program left: its exit status, output and, for a run that got as far
    as opening it, its log file as it was when the run ended."""
    status: int
    stdout: str
    stderr: str
    log: str = ""
    data: Path | None = None
    facts: dict = field(default_factory=dict)


def finished(program, status):
    log = program.data / "logs" / dated_log_name()
    return Run(status, program.stdout(), program.stderr(),
               log.read_text() if log.exists() else "", program.data)


# ---- a first and a second start on the same data folder ----

@pytest.fixture(scope="module")
def two_starts_folder(tmp_path_factory):
    return tmp_path_factory.mktemp("two-starts")


@pytest.fixture(scope="module")
def first_start(binary, two_starts_folder):
    """Started on an empty folder and stopped with Ctrl+C once running: without a display it
    serves the page, and the page line says that start-up is over."""
    with Program(binary, two_starts_folder) as program:
        program.page()
        run = finished(program, program.stop(signal.SIGINT))
    data = program.data
    run.facts = {
        "folder modes": {mode(data / name) for name in (".", "logs", "images")},
        "vault size": (data / "Brindlemoor.db").stat().st_size,
        "settings file": (data / "settings.json").exists(),
    }
    return run


@pytest.fixture(scope="module")
def second_start(binary, two_starts_folder, first_start):
    """The same folder again on the same day, after the first start, stopped with SIGTERM."""
    with Program(binary, two_starts_folder) as program:
        program.page()
        return finished(program, program.stop(signal.SIGTERM))


@pytest.mark.parametrize("run", ["first_start", "second_start"], ids=["SIGINT", "SIGTERM"])
def test_exits_0_when_asked_to_stop(run, request):
    assert request.getfixturevalue(run).status == 0


def test_data_folders_are_owner_only(first_start):
    assert first_start.facts["folder modes"] == {0o700}


def test_vault_is_created(first_start):
    assert first_start.facts["vault size"] > 0


def test_log_file_starts_with_the_starting_line(first_start):
    logs = first_start.data / "logs"
    starting = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Brindlemoor starting, "
                          + re.escape(f"logsDir={logs}, log={logs / dated_log_name()}") + "$",
                          re.MULTILINE)
    assert starting.search(first_start.log)


def test_log_lines_also_go_to_standard_output(first_start):
    assert "Brindlemoor starting" in first_start.stdout


def test_nothing_on_standard_error_once_the_log_is_open(first_start):
    assert "Brindlemoor starting" not in first_start.stderr


def test_settings_file_is_not_created_without_a_change(first_start):
    assert not first_start.facts["settings file"]


def test_missing_settings_are_logged_as_a_warning(first_start):
    assert "warning: could not load settings.json (using defaults): " in first_start.log


def test_second_start_appends_to_the_days_log(second_start):
    assert second_start.log.count("Brindlemoor starting") == 2


# ---- the page served for a browser ----

@pytest.fixture(scope="module", params=[["--serve"], []], ids=["--serve", "no arguments"])
def serving(request, binary, tmp_path_factory):
    """Without a display the page is served for a browser, asked for or not. Records the page
    line, what the bridge answers with the token and without it, and how the run ended."""
    with Program(binary, tmp_path_factory.mktemp("serving"), *request.param) as program:
        page = program.page()
        bridge = Bridge(page)
        facts = {
            "page": bridge.get("/"),
            "with token": bridge.post("GetAppVersion", []),
            "without token": bridge.post("GetAppVersion", [], with_token=False),
            "token": page.token,
        }
        run = finished(program, program.stop(signal.SIGTERM))
    run.facts = facts
    return run


def test_one_page_line_is_printed(serving):
    assert len(page_lines(serving.stdout)) == 1


def test_the_page_is_served(serving):
    page = serving.facts["page"]
    assert page.status == 200 and b"<html" in page.body.lower()


def test_a_call_with_the_token_is_answered(serving):
    reply = serving.facts["with token"]
    assert (reply.status, reply.body) == (200, b'"1.3.3"')


def test_a_call_without_the_token_is_refused(serving):
    assert serving.facts["without token"].status == 403


def test_the_token_is_never_logged(serving):
    assert serving.log and serving.facts["token"] not in serving.log


def test_serving_ends_with_0_on_sigterm(serving):
    assert serving.status == 0


# ---- owner-only whatever was there before ----

@pytest.fixture(scope="module")
def opened_up(binary, tmp_path_factory):
    """A data folder and a vault left open to other users by an older build, and a umask that
    would let anyone read what the program creates. The vault's -wal and -shm files exist while
    it runs; the settings file once a setting is changed."""
    folder = tmp_path_factory.mktemp("owner-only")
    with Program(binary, folder, "--serve") as program:
        program.page()
        program.stop()
    data, vault = program.data, program.vault
    data.chmod(0o755)
    vault.chmod(0o644)
    with Program(binary, folder, "--serve", umask=0) as program:
        page = program.page()
        facts = {"data folder": mode(data),
                 "vault files": {mode(Path(f"{vault}{suffix}")) for suffix in ("", "-wal", "-shm")}}
        Bridge(page).call("UpdateRetentionPolicy", True, 14, 2)
        facts["settings file"] = mode(data / "settings.json")
        program.stop()
    return facts


def test_data_folder_is_narrowed_to_owner_only(opened_up):
    assert opened_up["data folder"] == 0o700


def test_vault_and_its_wal_and_shm_are_owner_only(opened_up):
    assert opened_up["vault files"] == {0o600}


def test_settings_file_is_written_owner_only(opened_up):
    assert opened_up["settings file"] == 0o600


# ---- preferences across a restart ----

@pytest.fixture(scope="module")
def restarted_preferences(binary, tmp_path_factory):
    """Preferences set through the bridge, the program stopped and started again on the same
    folder: what the second run answers, and the file between the runs."""
    folder = tmp_path_factory.mktemp("preferences")
    with Program(binary, folder, "--serve") as program:
        bridge = Bridge(program.page())
        defaults = bridge.call("GetPreferences")
        bridge.call("SetPreferences", {"theme": "light", "sidebarWidth": 222})
        bridge.call("SetPreferences", {"showDetailPanel": False})
        refused = bridge.post("SetPreferences", [{"theme": "mauve"}])
        program.stop()
    file_mode = mode(program.data / "preferences.json")
    with Program(binary, folder, "--serve") as program:
        again = Bridge(program.page()).call("GetPreferences")
        program.stop()
    return {"defaults": defaults, "refused": refused, "file mode": file_mode, "again": again}


def test_preferences_start_at_their_defaults(restarted_preferences):
    assert restarted_preferences["defaults"] == {"theme": "system", "showDetailPanel": True}


def test_preferences_survive_a_restart_in_an_owner_only_file(restarted_preferences):
    assert restarted_preferences["again"] == {"theme": "light", "sidebarWidth": 222,
                                              "showDetailPanel": False}
    assert restarted_preferences["file mode"] == 0o600


def test_a_refused_preference_is_told_and_changes_nothing(restarted_preferences):
    refused = restarted_preferences["refused"]
    assert refused.status == 500
    assert refused.json() == {"error": 'preference theme must be "dark", "light" or "system"'}


# ---- asked to stop during start-up ----

class SilentBus:
    """A session bus that takes connections and never answers: it holds the program's keyring
    lookup during start-up. Counts the connections it took."""

    def __init__(self, path):
        self.address = f"unix:path={path}"
        self._server = socket.socket(socket.AF_UNIX)
        self._server.bind(str(path))
        self._server.listen(8)
        self._held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self._server.accept()
            except OSError:
                return  # closed
            self._held.append(client)

    def connections(self):
        return len(self._held)

    def close(self):
        self._server.close()
        for client in self._held:
            client.close()


@pytest.fixture(scope="module")
def silent_bus(tmp_path_factory):
    bus = SilentBus(tmp_path_factory.mktemp("silent-bus") / "bus")
    yield bus
    bus.close()


@pytest.fixture(scope="module", params=[signal.SIGTERM, signal.SIGINT],
                ids=lambda s: signal.Signals(s).name)
def stopped_during_startup(request, binary, silent_bus, tmp_path_factory):
    before = silent_bus.connections()
    with Program(binary, tmp_path_factory.mktemp("stopped-starting"),
                 env={"DBUS_SESSION_BUS_ADDRESS": silent_bus.address}) as program:
        wait_until("start-up waiting on the keyring", 30,
                   lambda: silent_bus.connections() > before)
        run = finished(program, program.stop(request.param))
    run.facts = {"signal": request.param}
    return run


def test_a_signal_during_startup_ends_the_program_by_that_signal(stopped_during_startup):
    assert stopped_during_startup.status == -stopped_during_startup.facts["signal"]


def test_a_signal_during_startup_is_the_last_line_logged(stopped_during_startup):
    name = signal.Signals(stopped_during_startup.facts["signal"]).name
    assert stopped_during_startup.log.splitlines()[-1].endswith(
        f"[system] {name} during start-up; ending")


# ---- a logs path taken by a plain file ----

def test_log_falls_back_to_the_data_folder(binary, tmp_path):
    data = tmp_path / "local" / "Brindlemoor"
    data.mkdir(parents=True)
    (data / "logs").write_text("x\n")
    log = data / dated_log_name()
    with Program(binary, tmp_path) as program:
        wait_until("start with a blocked logs folder", 30, log.exists)
        program.stop(signal.SIGINT)
    assert f"Brindlemoor starting, logsDir={data}, " in log.read_text()


# ---- starts that cannot go on: exit 1 with the reason, and nothing changed ----

NOT_A_DATABASE = "these are my notes, not a database\n"


def no_home_folder(folder):
    return {"HOME": "", "LOCALAPPDATA": str(folder / "other")}


def uncreatable_data_folder(folder):
    (folder / "blocked").write_text("x\n")
    return {"LOCALAPPDATA": str(folder / "blocked")}


def vault_not_a_database(folder):
    (folder / "bad" / "Brindlemoor").mkdir(parents=True)
    (folder / "bad" / "Brindlemoor" / "Brindlemoor.db").write_text(NOT_A_DATABASE)
    return {"LOCALAPPDATA": str(folder / "bad")}


# name: (what the folder holds, the stream that says why, what it says)
FATAL_STARTS = {
    "no home folder": (no_home_folder, "stderr",
                       r"^[0-9/]{10} [0-9:]{8} %userprofile% is not defined$"),
    "uncreatable data folder": (uncreatable_data_folder, "stderr", r"mkdir"),
    "vault not a database": (vault_not_a_database, "stdout", r"file is not a database"),
}


@pytest.fixture(scope="module", params=list(FATAL_STARTS))
def fatal_start(request, binary, tmp_path_factory):
    folder = tmp_path_factory.mktemp("fatal")
    prepare, stream, reason = FATAL_STARTS[request.param]
    program = Program(binary, folder, env=prepare(folder))
    status = program.finish(f"start with {request.param}")
    run = Run(status, program.stdout(), program.stderr())
    run.facts = {"folder": folder, "says why": re.search(reason, getattr(run, stream), re.MULTILINE)}
    return run


def test_a_fatal_start_exits_1(fatal_start):
    assert fatal_start.status == 1


def test_a_fatal_start_says_why(fatal_start):
    assert fatal_start.facts["says why"], fatal_start.stdout + fatal_start.stderr


@pytest.mark.parametrize("fatal_start", ["no home folder"], indirect=True)
def test_no_home_folder_creates_nothing(fatal_start):
    assert not (fatal_start.facts["folder"] / "other").exists()


@pytest.mark.parametrize("fatal_start", ["vault not a database"], indirect=True)
def test_a_vault_that_is_not_a_database_is_left_untouched(fatal_start):
    vault = fatal_start.facts["folder"] / "bad" / "Brindlemoor" / "Brindlemoor.db"
    assert vault.read_text() == NOT_A_DATABASE
