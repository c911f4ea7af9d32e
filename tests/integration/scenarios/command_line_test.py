"""The command line as a user meets it: --help and --version answer and make nothing, an
unknown option is refused with the usage and status 2, --port serves the page on a fixed port
(and a taken one ends the start with status 1), and --show, --toggle and --quit act on the
instance already running on the data folder, or, with none, start one (--quit only says so)."""
import socket
import subprocess

import pytest

from harness.bridge import Bridge
from harness.program import Program, clean_environment


def run_once(binary, folder, *args, seconds=30):
    """A run that ends by itself: its exit status, standard output and standard error."""
    folder.mkdir(parents=True, exist_ok=True)
    done = subprocess.run([str(binary), *args], env=clean_environment(folder),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=seconds)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def made_files(folder):
    """Everything under the folder but the empty home and runtime folders every run gets."""
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*")
                  if p.name not in ("home", "run"))


@pytest.mark.parametrize("args, status, out, err", [
    (["--help"], 0, "Usage: brindlemoor [OPTION]...", ""),
    (["--version"], 0, "brindlemoor 1.3.3\n", ""),
    (["--frobnicate"], 2, "", "brindlemoor: unrecognized option '--frobnicate'\nUsage: "),
    (["--serve", "extra"], 2, "", "brindlemoor: unexpected argument 'extra'\nUsage: "),
    (["--port", "70000", "--serve"], 2, "", "brindlemoor: option '--port' needs a port number"),
    (["--quit"], 0, "brindlemoor: no instance was running\n", ""),
])
def test_answers_without_starting_or_making_anything(binary, tmp_path, args, status, out, err):
    code, stdout, stderr = run_once(binary, tmp_path, *args)
    assert code == status, stdout + stderr
    # A whole line is the whole answer; the usage is checked by its first line.
    assert stdout == out if not out or out.endswith("\n") else stdout.startswith(out)
    assert stderr.startswith(err) if err else stderr == ""
    assert made_files(tmp_path) == []


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_serves_on_the_port_asked_for(binary, tmp_path):
    port = free_port()
    with Program(binary, tmp_path, "--serve", "--port", str(port)) as program:
        page = program.page()
        assert page.port == port
        assert Bridge(page).call("GetAppVersion") == "1.3.3"
        assert program.stop() == 0


def test_a_taken_port_ends_the_start_with_a_clear_error(binary, tmp_path):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        with Program(binary, tmp_path, "--serve", f"--port={port}") as program:
            assert program.finish("a start on a taken port") == 1
            assert f"cannot listen on 127.0.0.1:{port}" in program.stdout() + program.stderr()
            assert "Brindlemoor page:" not in program.stdout()


@pytest.mark.parametrize("command", ["--show", "--toggle"])
def test_show_and_toggle_start_an_instance_when_none_runs(binary, tmp_path, command):
    with Program(binary, tmp_path, "--serve", command) as program:
        assert Bridge(program.page()).call("GetAppVersion") == "1.3.3"
        assert program.stop() == 0


def test_instance_commands_go_to_the_running_instance(binary, tmp_path):
    with Program(binary, tmp_path, "--serve") as running:
        running.page()
        log = running.data / "logs"
        for command in ("--show", "--toggle"):
            code, stdout, stderr = run_once(binary, tmp_path, command)
            assert code == 0, stdout + stderr
            assert "handed the launch over" in stdout, stdout + stderr
            assert running.running(), f"{command} ended the running instance"
        code, stdout, stderr = run_once(binary, tmp_path, "--quit")
        assert (code, stdout, stderr) == (0, "", "")
        assert running.finish("the running instance after --quit", seconds=10) == 0
        assert "[system] asked to quit by a later launch" in running.stdout()
        assert any("[system] asked to quit" in f.read_text() for f in log.glob("*.log"))


def test_quit_after_the_instance_ended_says_nothing_was_running(binary, tmp_path):
    with Program(binary, tmp_path, "--serve") as program:
        program.page()
        assert program.stop() == 0
    assert run_once(binary, tmp_path, "--quit") == (0, "brindlemoor: no instance was running\n", "")
