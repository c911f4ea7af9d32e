"""Start at login through the page's bridge: switched on, the autostart file in the user's
configuration folder starts this very program with its window hidden; switched off, it is gone;
and the state the page reads is the file's, whoever changed it."""
from pathlib import Path

from harness.bridge import Bridge
from harness.program import Program


def test_start_at_login_writes_and_removes_the_autostart_file(binary, tmp_path):
    with Program(binary, tmp_path, "--serve") as program:
        bridge = Bridge(program.page())
        entry = Path(program.environment["XDG_CONFIG_HOME"]) / "autostart" / "brindlemoor.desktop"
        assert bridge.call("GetStartAtLogin") is False

        assert bridge.call("SetStartAtLogin", True) is None
        assert bridge.call("GetStartAtLogin") is True
        lines = entry.read_text().splitlines()
        assert lines[0] == "[Desktop Entry]"
        assert f"Exec={binary} --hidden" in lines

        # Switched off by the desktop's own settings: the page sees it off.
        entry.write_text(entry.read_text() + "Hidden=true\n")
        assert bridge.call("GetStartAtLogin") is False

        assert bridge.call("SetStartAtLogin", False) is None
        assert not entry.exists()
        assert bridge.call("GetStartAtLogin") is False
        assert program.stop() == 0


def test_a_configuration_folder_that_cannot_be_written_gets_a_clear_error(binary, tmp_path):
    blocked = tmp_path / "blocked-config"
    blocked.write_text("a file where the configuration folder should be")
    with Program(binary, tmp_path, "--serve", env={"XDG_CONFIG_HOME": str(blocked)}) as program:
        bridge = Bridge(program.page())
        reply = bridge.post("SetStartAtLogin", [True])
        assert reply.status == 500
        assert reply.json()["error"].startswith("turning start at login on: "), reply.json()
        assert bridge.call("GetStartAtLogin") is False
