"""Kills the built program with SIGKILL in the middle of its writes and checks what it finds when
it starts again. Two scenarios, each on a temporary data folder of its own:
  storm   hundreds of xclip copies of texts and pictures on the X display crash.sh set up, with
          the unlocked keyring on its session bus (pictures stored encrypted); killed while
          copies still flow;
  import  a bundle of thousands of entries imported through the page bridge, without a display
          or a bus; killed once its "bundle:progress" events show a quarter of it done.
Both times the vault is checked as the kill left it (a copy, so that the restart meets the
crashed files themselves) and again after the restart: the database is intact, every entry has
its tag link and its full-text row, every image entry its file, nothing is stored twice, and
everything the program had reported stored before the kill is still there. The restarted
program removes the image files that were written without their entries, saying so in one log
line, and carries on: capture after the storm, the same import to its end after the import.

Each scenario runs in two fixtures, up to the kill and from the restart, that record what
happened; the tests judge the records."""
import hashlib
import json
import os
import re
import shutil
import signal
import sqlite3
import struct
import threading
import time
import zlib
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path

import pytest

from harness import vault, vault_checks
from harness.bridge import Bridge
from harness.clipboard import Clipboard, wait_until_capturing
from harness.program import Program
from harness.session import display, session_bus
from harness.waits import wait_until

STORM_TEXTS = 400
STORM_PICTURES = 50
BUNDLE_ENTRIES = 12000
# The names the pipeline gives its image files, with the temporary name of an unfinished write.
PIPELINE_NAME = re.compile(r"^[0-9a-f]{16}-[0-9]{14}\.png(\.enc)?(\.tmp-[0-9]+)?$")
ORPHAN_LINE = re.compile(r"\[storage\] removed [0-9]+ orphan image files")


@dataclass
class Killed:
    """A scenario up to its kill: what was counted before it, and a copy of the vault's files
    as it left them, with the wholeness checks run on that copy."""
    folder: Path
    data: Path
    counted: int
    midway: bool  # the work (copies, the import) was still going when the kill came
    snapshot: Path
    wholeness: dict
    facts: dict = field(default_factory=dict)


@dataclass
class Restarted:
    """A scenario from its restart on the vault the kill left to the restart's SIGINT."""
    stdout: str
    status: int
    missing: list  # ids of the entries of the snapshot the restarted vault lacks
    entries: int  # the restarted vault's entry count while it ran
    wholeness: dict
    facts: dict = field(default_factory=dict)


def snapshot_vault(program):
    """A copy of the vault's files as the kill left them, checked for wholeness."""
    copy = program.folder / "after-kill"
    copy.mkdir()
    for path in program.data.glob("Brindlemoor.db*"):
        shutil.copy2(path, copy)
    snapshot = copy / "Brindlemoor.db"
    return snapshot, vault_checks.inspect(snapshot)


def bridge_total(bridge):
    """The entry count the running program reports through the page bridge."""
    return bridge.call("GetVaultStats")["total"]


# ---- a capture storm ----

def png(n):
    """A distinct little 6x4 picture, so that none is dropped as a repeat."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body)))
    rows = b"".join(b"\0" + b"".join(bytes((n * 5 % 256, x * 40, y * 60, 255)) for x in range(6))
                    for y in range(4))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 6, 4, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def storm_text(i):
    return f"storm clip {i} of the crash test"


class Storm:
    """Copies flowing from a thread while the vault fills: a picture after every eighth text."""

    def __init__(self, clipboard, pictures):
        self._clipboard = clipboard
        self._pictures = pictures
        self._stop = threading.Event()
        self.error = None
        self._thread = threading.Thread(target=self._copy, daemon=True)
        self._thread.start()

    def _copy(self):
        try:
            for i in range(1, STORM_TEXTS + 1):
                if self._stop.is_set():
                    return
                self._clipboard.copy_text(storm_text(i))
                if i % 8 == 0 and i // 8 <= STORM_PICTURES:
                    self._clipboard.copy_png(self._pictures[i // 8 - 1])
        except Exception as error:  # a copy that hung or failed; shown by the fixture
            self.error = error

    def flowing(self):
        return self._thread.is_alive()

    def stop(self):
        """Stops the copies after the one under way, which xclip ends within its own bound."""
        self._stop.set()
        wait_until("the storm's copies stopping", 30, lambda: not self._thread.is_alive())


def saved_lines(program):
    return len(re.findall(r"^\[processor\] saved item ", program.stdout(), re.MULTILINE))


def images_in(path):
    return vault.scalar(path, "SELECT count(*) FROM clipboard_entries WHERE type = 'image'")


@pytest.fixture(scope="module")
def storm_killed(binary, tmp_path_factory):
    folder = tmp_path_factory.mktemp("storm")
    (folder / "pictures").mkdir()
    pictures = []
    for n in range(1, STORM_PICTURES + 1):
        pictures.append(folder / "pictures" / f"{n}.png")
        pictures[-1].write_bytes(png(n))
    clipboard = Clipboard(display(), folder / "xclip.log")
    with Program(binary, folder, "--serve", display=display(),
                 session_bus=session_bus()) as program:
        wait_until_capturing(program, clipboard, "capture probe")
        bridge = Bridge(program.page())
        storm = Storm(clipboard, pictures)
        wait_until("the first clips and pictures of the storm", 90,
                   lambda: saved_lines(program) >= 60 and images_in(program.vault) >= 3,
                   tolerate=(sqlite3.Error,))
        counted = bridge_total(bridge)
        flowing = storm.flowing()
        program.kill()
    storm.stop()
    assert storm.error is None, f"the storm's copies stopped: {storm.error}"
    saved = saved_lines(program)
    print(f"killed with {counted} entries counted by the bridge and {saved} saves reported")
    snapshot, wholeness = snapshot_vault(program)
    return Killed(folder, program.data, counted, flowing, snapshot, wholeness,
                  {"saved": saved, "pictures": pictures, "clipboard": clipboard})


def test_storm_texts_are_the_copied_texts(storm_killed):
    """A read that copies overtook must not make a text of pieces of them (a picture's bytes)."""
    assert vault.column(storm_killed.snapshot,
                        "SELECT content_full FROM clipboard_entries WHERE type <> 'image' "
                        "AND content_full NOT LIKE ? AND content_full NOT LIKE ?",
                        storm_text("%"), "capture probe %") == []


def test_every_save_reported_before_the_kill_is_in_the_vault(storm_killed):
    assert vault.entry_count(storm_killed.snapshot) >= storm_killed.facts["saved"]


def sealed_image(images):
    """The first encrypted picture of the images folder, or None."""
    return next((path for path in sorted(images.iterdir()) if path.name.endswith(".png.enc")),
                None)


def test_pictures_are_stored_encrypted(storm_killed):
    assert sealed_image(storm_killed.data / "images")


def plant_orphans(killed):
    """The files a kill leaves between an image's file and its entry: whatever this kill left,
    and the same made sure of (a plain and an encrypted image file without an entry, an
    unfinished write), beside files of other names that must stay. Gives the orphans' names."""
    images = killed.data / "images"
    orphans = [path.name for path in sorted(images.iterdir()) if PIPELINE_NAME.match(path.name)
               and vault.rows_with_content(killed.snapshot, str(path)) == 0]
    print(f"the kill left {len(orphans)} orphan files: {' '.join(orphans)}")
    pictures = killed.facts["pictures"]
    planted = {"0badc0de0badc0de-20250101000000.png": pictures[0]}
    sealed = sealed_image(images)
    if sealed:
        planted["feedfacefeedface-20250101000000.png.enc"] = sealed
        planted["feedfacefeedface-20250101000001.png.enc.tmp-4242"] = sealed
    for name, source in planted.items():
        shutil.copy(source, images / name)
    orphans += planted
    (images / "notes.txt").write_text("keep me\n")
    shutil.copy(pictures[1], images / "holiday.png")
    # The sweep leaves files written since the program started, which may be the same second as
    # the kill here; a user's restart comes later than that.
    a_minute_ago = time.time() - 60
    for path in images.iterdir():
        os.utime(path, (a_minute_ago, a_minute_ago))
    return orphans


@pytest.fixture(scope="module")
def storm_restarted(binary, storm_killed):
    orphans = plant_orphans(storm_killed)
    images = storm_killed.data / "images"
    with Program(binary, storm_killed.folder, "--serve", display=display(),
                 session_bus=session_bus()) as program:
        program.page()
        wait_until_capturing(program, storm_killed.facts["clipboard"], "restart probe")
        facts = {"restart probes": vault.rows_like(program.vault, "restart probe %")}
        # The sweep runs in the background, behind capture.
        wait_until("the orphan sweep's line", 30, lambda: ORPHAN_LINE.search(program.stdout()))
        facts["orphans"] = orphans
        facts["orphans left"] = [name for name in orphans if (images / name).exists()]
        facts["others"] = [(images / name).is_file() for name in ("notes.txt", "holiday.png")]
        missing = vault.entries_missing_from(program.vault, storm_killed.snapshot)
        entries = vault.entry_count(program.vault)
        status = program.stop(signal.SIGINT)
    facts["logged"] = "".join(log.read_text() for log in (storm_killed.data / "logs").glob("*.log"))
    return Restarted(program.stdout(), status, missing, entries,
                     vault_checks.inspect(program.vault), facts)


def test_capture_goes_on_after_the_restart(storm_restarted):
    assert storm_restarted.facts["restart probes"] >= 1


def test_one_line_for_the_orphan_files_removed(storm_restarted):
    assert len(ORPHAN_LINE.findall(storm_restarted.stdout)) == 1


def test_the_line_counts_the_orphan_files(storm_restarted):
    count = len(storm_restarted.facts["orphans"])
    assert re.search(rf"^.*\[storage\] removed {count} orphan image files$",
                     storm_restarted.stdout, re.MULTILINE), f"{count} orphans"


def test_the_orphan_files_are_gone(storm_restarted):
    assert storm_restarted.facts["orphans left"] == []


def test_files_of_other_names_stay(storm_restarted):
    assert storm_restarted.facts["others"] == [True, True]


def test_the_log_file_has_the_orphan_line_once(storm_restarted):
    assert len(ORPHAN_LINE.findall(storm_restarted.facts["logged"])) == 1


# ---- an import ----

KINDS = [("text", "{}: the quick brown fox jumps over the lazy dog"),
         ("code", "{}: def handler(request):\n    return request.json()"),
         ("url", "{}: https://example.com/items?page=1&sort=new"),
         ("json", "{}: {{\"key\": [1, 2, 3]}}"),
         ("cmd", "{}: git log --oneline | head"),
         ("sql", "{}: SELECT id FROM items WHERE id = 1")]


def write_bundle(path):
    """A bundle of BUNDLE_ENTRIES entries: every 97th a picture and every 89th a repeat of the
    one before, both skipped; half of the others with the hash an export writes, the others
    hashed from their content. Gives the labels (the first 19 characters) of the entries it
    brings in, in file order."""
    entries, importable = [], []
    for i in range(BUNDLE_ENTRIES):
        if i % 97 == 5:
            entries.append({"type": "image", "title": "", "content": f"/nowhere/{i}.png",
                            "content_preview": "[image]", "is_pinned": False,
                            "created_at": "2025-03-04T05:06:07Z", "usage_count": 0})
            continue
        if i % 89 == 7:
            entries.append(dict(entries[-1]))
            continue
        kind, form = KINDS[i % len(KINDS)]
        label = f"import entry {i:06d}"
        content = form.format(label)
        entry = {"id": f"bundle-{i}", "type": kind, "title": f"title {i}" if i % 5 == 0 else "",
                 "content": content, "content_preview": content[:100],
                 "is_pinned": i % 50 == 0,
                 "created_at": f"2025-03-04T05:{i // 60 % 60:02d}:{i % 60:02d}Z",
                 "usage_count": i % 3}
        if i % 2 == 0:
            entry["hash"] = hashlib.sha256(content.encode()).hexdigest()
        entries.append(entry)
        importable.append(label)
    path.write_text(json.dumps(
        {"version": "1", "format": "brindlemoor-bundle", "app_version": "1.3.3",
         "exported_at": "2025-03-04T05:06:07Z", "entry_count": len(entries),
         "entries": entries}, indent=2))
    return importable


def stored_labels(path):
    """The entries of the vault, by the label they start with, sorted."""
    return sorted(vault.column(path, "SELECT substr(content_full, 1, 19) FROM clipboard_entries"))


def import_progress(events):
    progress = events.named("bundle:progress")
    return progress[-1]["done"] if progress else 0


@pytest.fixture(scope="module")
def import_killed(binary, tmp_path_factory):
    folder = tmp_path_factory.mktemp("import")
    bundle = folder / "large.clipbundle"
    importable = write_bundle(bundle)
    # The program is left first, so that a failed wait ends the import call with it.
    with ThreadPoolExecutor(1) as pool, Program(binary, folder, "--serve") as program:
        bridge = Bridge(program.page())
        events = bridge.events()
        running = pool.submit(bridge.call, "ConfirmImport", str(bundle), seconds=170)
        wait_until("a quarter of the import", 90,
                   lambda: import_progress(events) >= BUNDLE_ENTRIES / 4)
        counted = bridge_total(bridge)
        importing = not running.done()
        program.kill()
        wait_until("the import call ending with the program", 30, running.done)
        answered = running.exception() is None
        events.close()
    print(f"killed at {import_progress(events)} of {BUNDLE_ENTRIES} entries, "
          f"with {counted} counted by the bridge")
    snapshot, wholeness = snapshot_vault(program)
    return Killed(folder, program.data, counted, importing and not answered, snapshot, wholeness,
                  {"bundle": bundle, "importable": importable,
                   "stored": vault.entry_count(snapshot)})


def test_the_entries_stored_are_the_bundles_first_ones_without_a_gap(import_killed):
    stored = import_killed.facts["stored"]
    assert stored_labels(import_killed.snapshot) == sorted(
        import_killed.facts["importable"][:stored])


@pytest.fixture(scope="module")
def import_restarted(binary, import_killed):
    """The same import again runs to its end: what the killed run stored is skipped, as
    duplicates."""
    with Program(binary, import_killed.folder, "--serve") as program:
        bridge = Bridge(program.page())
        missing = vault.entries_missing_from(program.vault, import_killed.snapshot)
        entries = vault.entry_count(program.vault)
        answer = bridge.call("ConfirmImport", str(import_killed.facts["bundle"]), seconds=170)
        labels = stored_labels(program.vault)
        status = program.stop(signal.SIGINT)
    return Restarted(program.stdout(), status, missing, entries,
                     vault_checks.inspect(program.vault), {"answer": answer, "labels": labels})


def test_the_import_again_stores_the_rest(import_killed, import_restarted):
    importable, stored = len(import_killed.facts["importable"]), import_killed.facts["stored"]
    answer = import_restarted.facts["answer"]
    assert {key: answer.get(key) for key in ("imported", "skipped", "failed")} == {
        "imported": importable - stored,
        "skipped": BUNDLE_ENTRIES - importable + stored,
        "failed": 0}


def test_the_vault_holds_the_whole_bundle_once(import_killed, import_restarted):
    assert import_restarted.facts["labels"] == sorted(import_killed.facts["importable"])


def test_no_orphan_line_without_images(import_restarted):
    assert not ORPHAN_LINE.search(import_restarted.stdout)


# ---- what both scenarios must show ----

SCENARIOS = ["storm", "import"]


@pytest.mark.parametrize("scenario", SCENARIOS)
def test_killed_midway(scenario, request):
    """The kill came while copies still flowed, or while the import ran and had not answered."""
    assert request.getfixturevalue(f"{scenario}_killed").midway


@pytest.mark.parametrize("scenario", SCENARIOS)
def test_the_entries_counted_before_the_kill_are_in_the_vault(scenario, request):
    killed = request.getfixturevalue(f"{scenario}_killed")
    assert vault.entry_count(killed.snapshot) >= killed.counted


@pytest.mark.parametrize("check", vault_checks.NAMES)
@pytest.mark.parametrize("moment", ["killed", "restarted"])
@pytest.mark.parametrize("scenario", SCENARIOS)
def test_the_vault_is_whole(scenario, moment, check, request):
    problems = request.getfixturevalue(f"{scenario}_{moment}").wholeness[check]
    assert not problems, "\n".join(problems[:20])


@pytest.mark.parametrize("scenario", SCENARIOS)
def test_every_entry_stored_before_the_kill_is_there_after_the_restart(scenario, request):
    assert request.getfixturevalue(f"{scenario}_restarted").missing == []


@pytest.mark.parametrize("scenario", SCENARIOS)
def test_at_least_the_entries_counted_before_the_kill_are_there_after_the_restart(
        scenario, request):
    counted = request.getfixturevalue(f"{scenario}_killed").counted
    assert request.getfixturevalue(f"{scenario}_restarted").entries >= counted


@pytest.mark.parametrize("scenario", SCENARIOS)
def test_exits_0_on_sigint_after_the_restart(scenario, request):
    assert request.getfixturevalue(f"{scenario}_restarted").status == 0
