"""Clipboard capture end to end, the way a user meets it: the built program runs with its page
bridge (--serve) on a data folder of its own against the X display capture.sh set up, xclip and
x11_test_owner play the other applications, and the vault is read with SQLite. Two runs of the
same copies:
  keyring  the unlocked gnome-keyring on capture.sh's session bus: pictures are stored encrypted;
  no-bus   no session bus at all: pictures are stored as plain PNG files, and no bus (nor an
           accessibility bus or keyring daemon on it) is started that outlives the program.
A third run ends its own X server under the program: capture stops, the program does not.

Each run is one fixture that makes the copies and records what it saw; the tests judge the
records."""
import base64
import hashlib
import re
import signal
import time
from dataclasses import dataclass, field
from pathlib import Path

import pytest

from harness import vault
from harness.clipboard import Clipboard, wait_until_capturing
from harness.processes import stray_daemons
from harness.program import SCENARIO_MARKER, Program
from harness.session import display, session_bus
from harness.waits import wait_until
from harness.xserver import XServer

# A 4x3 RGBA picture, small enough to keep inline.
PICTURE = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAYAAAC09K7GAAAAKklEQVR4nBXIMQEAIBDEsApDxMu5ESmIOH9QhiwB9l2KK"
    "hhDUefHMRRVD1AJGe2KuLY9AAAAAElFTkSuQmCC")

# Texts and the type the detector gives each; the secret-looking one is plain text to it.
TYPED = {
    "https://example.com/search?q=brindlemoor": "url",
    "SELECT * FROM users": "sql",
    '{"a":1}': "json",
    "The quick brown fox jumps over the lazy dog.": "text",
    "git status": "cmd",
    "482 913": "mfa",
    "hunter2 correct horse battery staple 7Qx!": "text",
}
REPEATED = "copied twice in a row"
CONCEALED = "concealed password 5Wq!r"
AFTER_PICTURE = "text after the picture"
CONCEALED_LINE = "[clipboard] skipped a copy its source marked as concealed"
NO_BUS_LINE = ("warning: keyring not available, secret mode locked: failed to access keyring: "
               "no D-Bus session bus: ")
LOST_LINE = "[clipboard] lost the connection to the X server; clipboard capture stops"
COPY_SECONDS = 20


def read_master_key():
    """The master key as the keyring holds it, through libsecret's own bindings."""
    import gi
    gi.require_version("Secret", "1")
    from gi.repository import Secret
    schema = Secret.Schema.new("org.freedesktop.Secret.Generic",
                               Secret.SchemaFlags.DONT_MATCH_NAME,
                               {"service": Secret.SchemaAttributeType.STRING,
                                "username": Secret.SchemaAttributeType.STRING})
    return Secret.password_lookup_sync(
        schema, {"service": "Brindlemoor", "username": "master_key"}, None) or ""


@dataclass
class Run:
    """What one run of the copies left: the vault's answers, the files and the output."""
    name: str
    data: Path
    types: dict = field(default_factory=dict)
    repeat_after_itself: int = 0
    repeat_after_another: int = 0
    concealed_rows: int = 0
    concealed_lines: int = 0
    image_rows: list = field(default_factory=list)
    images_folder: list = field(default_factory=list)
    after_picture: int = 0
    before_and_after_picture: int = 0
    master_key: str = ""
    status: int = None
    output: str = ""
    logs: str = ""
    stray_daemons: list = field(default_factory=list)


def copy_and_wait(clipboard, program, text, times=1):
    """Copies a text and waits until the vault holds it `times` times. The monitor reads the
    clipboard when it handles a change, so the next copy waits for this one to land."""
    clipboard.copy_text(text)
    wait_until(f"capture of {text!r}", COPY_SECONDS,
               lambda: vault.rows_with_content(program.vault, text) >= times)


def concealed_lines(program):
    return program.stdout().count(CONCEALED_LINE)


def copy_everything(name, folder, binary, bus):
    """The copies of one run, in order, and the records of what they left."""
    picture = folder / "picture.png"
    folder.mkdir(parents=True, exist_ok=True)
    picture.write_bytes(PICTURE)
    owner = binary.parent / "x11_test_owner"
    assert owner.exists(), f"{owner} is not built"
    clipboard = Clipboard(display(), folder / "copies.log")
    with Program(binary, folder / "program", "--serve", display=display(),
                 session_bus=bus) as program:
        run = Run(name, program.data)
        try:
            program.page()
            wait_until_capturing(program, clipboard, "capture probe")

            for text in TYPED:
                copy_and_wait(clipboard, program, text)
                run.types[text] = vault.scalar(
                    program.vault, "SELECT type FROM clipboard_entries WHERE content_full = ?",
                    text)

            # The same text twice in a row is stored once; after another text it is stored
            # again. The repeat is known to be handled once the copy after it has landed.
            copy_and_wait(clipboard, program, REPEATED)
            clipboard.copy_text(REPEATED)
            copy_and_wait(clipboard, program, "marker after the repeat")
            run.repeat_after_itself = vault.rows_with_content(program.vault, REPEATED)
            copy_and_wait(clipboard, program, REPEATED, times=2)
            run.repeat_after_another = vault.rows_with_content(program.vault, REPEATED)

            # A password manager's copies, marked concealed: each is skipped with one line.
            clipboard.offer("concealed text", owner, f"UTF8_STRING={CONCEALED}",
                            "x-kde-passwordManagerHint=secret")
            wait_until("skipping the concealed text", COPY_SECONDS,
                       lambda: concealed_lines(program) >= 1)
            clipboard.offer("concealed picture", owner, f"image/png=@{picture}",
                            "x-kde-passwordManagerHint=secret")
            wait_until("skipping the concealed picture", COPY_SECONDS,
                       lambda: concealed_lines(program) >= 2)
            copy_and_wait(clipboard, program, "text after the concealed copies")
            run.concealed_lines = concealed_lines(program)
            run.concealed_rows = vault.rows_with_content(program.vault, CONCEALED)

            # A picture lands as a file in the images folder and a row naming it.
            clipboard.copy_png(picture)
            run.image_rows = wait_until("capture of the picture", COPY_SECONDS, lambda: [
                row for row in vault.rows(program.vault,
                                          "SELECT content_full, content_preview, hash FROM "
                                          "clipboard_entries WHERE type = 'image'")])
            run.images_folder = sorted((program.data / "images").iterdir())

            # Texts after the picture still land, also one copied before it.
            copy_and_wait(clipboard, program, AFTER_PICTURE)
            run.after_picture = vault.rows_with_content(program.vault, AFTER_PICTURE)
            copy_and_wait(clipboard, program, "SELECT * FROM users", times=2)
            run.before_and_after_picture = vault.rows_with_content(program.vault,
                                                                   "SELECT * FROM users")
            if bus:
                run.master_key = read_master_key()
        finally:
            clipboard.close()
        run.status = program.stop(signal.SIGINT)
        run.output = program.stdout() + program.stderr()
        run.logs = "".join(path.read_text(errors="replace")
                           for path in sorted((program.data / "logs").glob("*.log")))
    run.stray_daemons = stray_daemons(f"{SCENARIO_MARKER}={folder / 'program'}")
    return run


@pytest.fixture(scope="module", params=["keyring", "no-bus"])
def run(request, tmp_path_factory, binary):
    bus = session_bus() if request.param == "keyring" else None
    return copy_everything(request.param, tmp_path_factory.mktemp(request.param), binary, bus)


def test_the_keyring_is_used_when_there_is_one(run):
    if run.name == "keyring":
        assert "warning: keyring" not in run.output
        assert len(run.master_key) == 44
    else:
        assert NO_BUS_LINE in run.output


def test_texts_are_stored_with_the_type_they_read_as(run):
    assert run.types == TYPED


def test_a_repeated_copy_is_stored_once_and_again_after_another_text(run):
    assert (run.repeat_after_itself, run.repeat_after_another) == (1, 2)


def test_concealed_copies_are_skipped_with_one_line_each(run):
    assert run.concealed_lines == 2
    assert run.concealed_rows == 0


def test_a_picture_is_one_row_and_one_file_named_by_its_hash(run):
    assert len(run.image_rows) == 1
    path, preview, stored_hash = run.image_rows[0]
    assert preview == "[image]"
    image = Path(path)
    assert image.parent == run.data / "images"
    picture_hash = hashlib.sha256(PICTURE).hexdigest()[:16]
    assert re.fullmatch(rf"{picture_hash}-[0-9]{{14}}\.png(\.enc)?", image.name)
    assert stored_hash == hashlib.sha256(path.encode()).hexdigest()
    # The folder holds that file alone: nothing of the concealed picture.
    assert run.images_folder == [image]
    if run.name == "keyring":
        assert image.name.endswith(".png.enc")
        assert image.stat().st_mode & 0o777 == 0o600
        assert b"IHDR" not in image.read_bytes()
    else:
        assert image.name.endswith(".png")
        assert image.stat().st_mode & 0o777 == 0o644
        assert image.read_bytes() == PICTURE


def test_texts_around_a_picture_are_stored(run):
    assert (run.after_picture, run.before_and_after_picture) == (1, 2)


def test_it_ends_cleanly_and_keeps_copies_and_keys_out_of_its_log(run):
    assert run.status == 0
    assert run.logs, "no log file was written"
    seen = run.logs + run.output
    copied = [*TYPED, REPEATED, AFTER_PICTURE, CONCEALED]
    assert [text for text in copied if text in seen] == []
    if run.master_key:
        assert run.master_key not in seen
    assert "error saving item" not in run.output
    assert run.stray_daemons == []


def test_losing_the_x_server_ends_capture_not_the_program(tmp_path, binary):
    with XServer() as server:
        clipboard = Clipboard(server.display, tmp_path / "copies.log")
        with Program(binary, tmp_path / "program", "--serve", display=server.display) as program:
            program.page()
            wait_until_capturing(program, clipboard, "capture probe")
            server.stop()
            wait_until("the loss logged", 5, lambda: LOST_LINE in program.stdout())
            time.sleep(0.5)  # a program that dies of the loss has had its moment to
            assert program.running()
            assert program.stop(signal.SIGINT) == 0
            assert program.stderr() == "", "Xlib printed something"
