#!/usr/bin/env bash
# Kills the built program with SIGKILL in the middle of its writes and checks what it finds when
# it starts again, with the sqlite3 command-line tool. Two scenarios, each on a temporary data
# folder in a clean environment:
#   storm   hundreds of xclip copies of texts and pictures on a private Xvfb server, with an
#           unlocked gnome-keyring (pictures stored encrypted); killed while copies still flow;
#   import  a bundle of thousands of entries, chosen in the program's open dialog on a private
#           Xvfb server and imported through the page bridge; killed once its
#           "bundle:progress" events show a quarter of it done.
# Both times the vault is checked as the kill left it (a copy, so that the restart meets the
# crashed files themselves) and again after the restart: the database is intact, every entry has
# its tag link and its full-text row, every image entry its file, nothing is stored twice, and
# everything the program had reported stored before the kill is still there. The restarted
# program removes the image files that were written without their entries, saying so in one log
# line, and carries on: capture after the storm, the same import to its end after the import.
# Usage: crash.sh BUILD_DIR; ends with "N passed, N failed, N skipped" and exits non-zero when
# any check fails.
set -uo pipefail
source "$(dirname "$0")/../support/integration.sh"
source "$(dirname "$0")/../support/program.sh"

readonly STORM_TEXTS=400
readonly STORM_PICTURES=50
readonly BUNDLE_ENTRIES=12000

if [[ ${1:-} != --inside ]]; then
  scenarios_begin "$0" "${1:-}" Xvfb xclip xdotool sqlite3 curl dbus-run-session \
    gnome-keyring-daemon gdbus timeout /usr/bin/python3
  start_server
  run_scenario storm "$xvfb_display" "$xvfb_pid" 300 dbus-run-session --
  run_scenario import "$xvfb_display" "$xvfb_pid" 300 "${no_bus[@]}"
  results_summary
  exit
fi

# ---- one scenario, inside its own environment ----
scenario_begin "$2"
images="$data/images"
# The names the pipeline gives its image files, with the temporary name of an unfinished write.
readonly PIPELINE_NAME='^[0-9a-f]{16}-[0-9]{14}\.png(\.enc)?(\.tmp-[0-9]+)?$'
readonly ORPHAN_LINE='\[storage\] removed [0-9]+ orphan image files'

count_rows() { query "SELECT count(*) FROM clipboard_entries"; }
# The entry count the running program reports through the page bridge.
bridge_total() { bridge_call GetVaultStats '[]' | grep -oE '"total":[0-9]+' | cut -d: -f2; }

# Checks that the vault in $db is whole. The first statement is a writing one: on the copy taken
# after a kill it replays the write-ahead log, as the program's next start does.
# Usage: vault_is_whole LABEL
vault_is_whole() {
  local label=$1 path missing=0
  check "$label: integrity check ok" \
    "[[ \$(sqlite3 -batch '$db' 'PRAGMA integrity_check' 2>&1) == ok ]]"
  check "$label: every entry has exactly one tag link, of its type" "[[ \$(query \"SELECT count(*)
    FROM clipboard_entries e WHERE (SELECT count(*) FROM entry_tags t WHERE t.entry_id = e.id) <> 1
    OR NOT EXISTS (SELECT 1 FROM entry_tags t WHERE t.entry_id = e.id AND t.tag_id = e.type)\") -eq 0 ]]"
  check "$label: every entry has its full-text row, and only it" "[[ \$(query \"SELECT
    (SELECT count(*) FROM clipboard_entries WHERE id NOT IN (SELECT entry_id FROM clipboard_entries_fts))
    + (SELECT count(*) FROM clipboard_entries_fts WHERE entry_id NOT IN (SELECT id FROM clipboard_entries))
    + abs((SELECT count(*) FROM clipboard_entries) - (SELECT count(*) FROM clipboard_entries_fts))\") -eq 0 ]]"
  check "$label: no clip stored twice" \
    "[[ \$(query 'SELECT count(*) - count(DISTINCT hash) FROM clipboard_entries') -eq 0 ]]"
  # Names them, when there are any.
  query "SELECT '  | stored twice: #' || id || ' ' || type || ' at ' || created_at || ': ' ||
    substr(content_full, 1, 120) FROM clipboard_entries WHERE hash IN
    (SELECT hash FROM clipboard_entries GROUP BY hash HAVING count(*) > 1) ORDER BY hash, id"
  while IFS= read -r path; do
    [[ -f $path ]] && continue
    echo "  image entry without its file: $path"
    missing=$((missing + 1))
  done < <(query "SELECT content_full FROM clipboard_entries WHERE type = 'image'")
  check "$label: every image entry has its file" "((missing == 0))"
}

# A copy of the vault's files as the kill left them, in $dir/after-kill; sets snapshot.
snapshot_vault() {
  mkdir -p "$dir/after-kill"
  cp "$db"* "$dir/after-kill/"
  snapshot="$dir/after-kill/Brindlemoor.db"
}

# Checks that the restarted program still holds every entry of the snapshot and at least the
# number reported before the kill. Usage: nothing_lost COUNTED_BEFORE_KILL
nothing_lost() {
  check "every entry stored before the kill is there after the restart" "[[ \$(query \"ATTACH
    '$snapshot' AS killed; SELECT count(*) FROM killed.clipboard_entries
    WHERE id NOT IN (SELECT id FROM main.clipboard_entries)\") -eq 0 ]]"
  check "at least the $1 entries counted before the kill are there" "(($(count_rows) >= $1))"
}

# Restarts the program on the vault the kill left, its earlier output kept beside.
restart_program() {
  mv "$dir/stdout" "$dir/stdout.killed"
  start_program
  bridge_attach
}

# ---- a capture storm ----
if [[ $scenario == storm ]]; then
  start_keyring "$dir/keyring.log" pw || exit 1
  # Distinct little pictures, so that none is dropped as a repeat.
  mkdir -p "$dir/pictures"
  /usr/bin/python3 - "$dir/pictures" "$STORM_PICTURES" <<'EOF'
import struct, sys, zlib
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
for n in range(1, int(sys.argv[2]) + 1):
    rows = b"".join(b"\0" + b"".join(bytes((n * 5 % 256, x * 40, y * 60, 255)) for x in range(6)) for y in range(4))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 6, 4, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    open(f"{sys.argv[1]}/{n}.png", "wb").write(png)
EOF

  start_program
  if ! wait_until_capturing "capture probe"; then
    cat "$dir/stdout" "$dir/stderr"
    exit 1
  fi
  bridge_attach || exit 1

  # Copies flow from the background while the vault fills; a picture after every eighth text.
  storm() {
    local i
    for i in $(seq "$STORM_TEXTS"); do
      copy_text "storm clip $i of the crash test"
      ((i % 8 == 0 && i / 8 <= STORM_PICTURES)) && copy_png "$dir/pictures/$((i / 8)).png"
    done
  }
  storm &
  storm_pid=$!
  saved_lines() { grep -c '^\[processor\] saved item ' "$dir/stdout"; }
  images_in() { query "SELECT count(*) FROM clipboard_entries WHERE type = 'image'"; }
  await "the first clips and pictures of the storm" 90 \
    "(( \$(saved_lines) >= 60 && \$(images_in) >= 3 ))" || exit 1
  counted=$(bridge_total)
  still_flowing=$(kill -0 "$storm_pid" 2>/dev/null && echo yes)
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  check "killed while copies were still flowing" "[[ '$still_flowing' == yes ]]"
  kill "$storm_pid" 2>/dev/null
  wait "$storm_pid" 2>/dev/null
  saved=$(saved_lines)
  echo "  killed with $counted entries counted by the bridge and $saved saves reported"

  snapshot_vault
  db=$snapshot vault_is_whole "as killed"
  # A read that copies overtook must not make a text of pieces of them (a picture's bytes).
  check "as killed: every text is one of the copied texts" "[[ \$(db=$snapshot query \"SELECT
    count(*) FROM clipboard_entries WHERE type <> 'image' AND content_full NOT LIKE
    'storm clip % of the crash test' AND content_full NOT LIKE 'capture probe %'\") -eq 0 ]]"
  check "every save reported before the kill is in the vault" \
    "(( \$(db=$snapshot count_rows) >= saved && \$(db=$snapshot count_rows) >= counted ))"

  # The files a kill leaves between an image's file and its entry: whatever this kill left, and
  # the same made sure of (a plain and an encrypted image file without an entry, an unfinished
  # write). Files of other names must stay.
  orphans=()
  for file in "$images"/*; do
    name=$(basename "$file")
    [[ $name =~ $PIPELINE_NAME ]] || continue
    [[ $(db=$snapshot query "SELECT count(*) FROM clipboard_entries
      WHERE content_full = $(sql_text "$file")") -eq 0 ]] && orphans+=("$name")
  done
  echo "  the kill left ${#orphans[@]} orphan files: ${orphans[*]}"
  sealed=$(ls "$images" | grep -m1 '\.png\.enc$')
  check "pictures are stored encrypted" "[[ -n '$sealed' ]]"
  cp "$dir/pictures/1.png" "$images/0badc0de0badc0de-20250101000000.png"
  cp "$images/$sealed" "$images/feedfacefeedface-20250101000000.png.enc"
  cp "$images/$sealed" "$images/feedfacefeedface-20250101000001.png.enc.tmp-4242"
  orphans+=(0badc0de0badc0de-20250101000000.png feedfacefeedface-20250101000000.png.enc
    feedfacefeedface-20250101000001.png.enc.tmp-4242)
  echo "keep me" >"$images/notes.txt"
  cp "$dir/pictures/2.png" "$images/holiday.png"

  restart_program || exit 1
  wait_until_capturing "restart probe" || exit 1
  check "capture goes on after the restart" "[[ \$(query \"SELECT count(*) FROM
    clipboard_entries WHERE content_full LIKE 'restart probe %'\") -ge 1 ]]"
  check "one log line for the orphan files removed" \
    "[[ \$(grep -cE '$ORPHAN_LINE' '$dir/stdout') -eq 1 ]]"
  check "the line counts the ${#orphans[@]} orphan files" \
    "grep -qx '.*\[storage\] removed ${#orphans[@]} orphan image files' '$dir/stdout'"
  left=0
  for name in "${orphans[@]}"; do [[ -e $images/$name ]] && left=$((left + 1)); done
  check "the orphan files are gone" "((left == 0))"
  check "files of other names stay" "[[ -f '$images/notes.txt' && -f '$images/holiday.png' ]]"
  nothing_lost "$counted"

  stop_program
  code=$?
  check "exits 0 on SIGINT after the restart" "[[ $code -eq 0 ]]"
  vault_is_whole "after the restart"
  check "the log file has the orphan line once" \
    "[[ \$(cat '$data'/logs/*.log | grep -cE '$ORPHAN_LINE') -eq 1 ]]"
  exit $((failures > 0))
fi

# ---- an import ----
bundle="$dir/large.clipbundle"
# The bundle, and the entries it brings in (their first 19 characters) in file order: every
# 97th entry a picture and every 89th a repeat of the one before, both skipped; half of them with
# the hash an export writes, the others hashed from their content.
/usr/bin/python3 - "$bundle" "$dir/importable" "$BUNDLE_ENTRIES" <<'EOF'
import hashlib, json, sys
kinds = [("text", "{}: the quick brown fox jumps over the lazy dog"),
         ("code", "{}: def handler(request):\n    return request.json()"),
         ("url", "{}: https://example.com/items?page=1&sort=new"),
         ("json", "{}: {{\"key\": [1, 2, 3]}}"),
         ("cmd", "{}: git log --oneline | head"),
         ("sql", "{}: SELECT id FROM items WHERE id = 1")]
entries, importable = [], []
for i in range(int(sys.argv[3])):
    if i % 97 == 5:
        entries.append({"type": "image", "title": "", "content": f"/nowhere/{i}.png",
                        "content_preview": "[image]", "is_pinned": False,
                        "created_at": "2025-03-04T05:06:07Z", "usage_count": 0})
        continue
    if i % 89 == 7:
        entries.append(dict(entries[-1]))
        continue
    kind, form = kinds[i % len(kinds)]
    label = f"import entry {i:06d}"
    content = form.format(label)
    entry = {"id": f"bundle-{i}", "type": kind, "title": f"title {i}" if i % 5 == 0 else "",
             "content": content, "content_preview": content[:100], "is_pinned": i % 50 == 0,
             "created_at": f"2025-03-04T05:{i // 60 % 60:02d}:{i % 60:02d}Z", "usage_count": i % 3}
    if i % 2 == 0:
        entry["hash"] = hashlib.sha256(content.encode()).hexdigest()
    entries.append(entry)
    importable.append(label)
json.dump({"version": "1", "format": "brindlemoor-bundle", "app_version": "1.3.3",
           "exported_at": "2025-03-04T05:06:07Z", "entry_count": len(entries), "entries": entries},
          open(sys.argv[1], "w"), indent=2)
open(sys.argv[2], "w").write("\n".join(importable) + "\n")
EOF
importable=$(wc -l <"$dir/importable")
# The entries of the vault in $db, by the label they start with, sorted.
stored_labels() { query "SELECT substr(content_full, 1, 19) FROM clipboard_entries" | sort; }

start_program
bridge_attach || exit 1
# The event stream is subscribed once its headers are in.
curl -sN -m 170 -D "$dir/events.head" -H "X-Brindlemoor-Token: $bridge_token" \
  "$bridge_base/api/events" >"$dir/events" &
events_pid=$!
await "the event stream" 30 "grep -qs '^HTTP/1.1 200' '$dir/events.head'" || exit 1

choose_import_file "$bundle" || exit 1
bridge_call ConfirmImport "[\"$bundle\"]" 170 >"$dir/import.json" &
import_pid=$!
progress() {
  local done
  done=$(grep -oE '"done":[0-9]+' "$dir/events" | tail -1 | cut -d: -f2)
  echo "${done:-0}"
}
await "a quarter of the import" 90 "(( \$(progress) >= BUNDLE_ENTRIES / 4 ))" || exit 1
counted=$(bridge_total)
still_importing=$(kill -0 "$import_pid" 2>/dev/null && echo yes)
kill -KILL "$pid"
wait "$pid" 2>/dev/null
check "killed while the import was running" "[[ '$still_importing' == yes && ! -s '$dir/import.json' ]]"
wait "$import_pid" "$events_pid" 2>/dev/null
echo "  killed at $(progress) of $BUNDLE_ENTRIES entries, with $counted counted by the bridge"

snapshot_vault
db=$snapshot vault_is_whole "as killed"
stored=$(db=$snapshot count_rows)
check "the entries counted before the kill are in the vault" "((stored >= counted))"
check "the entries stored are the bundle's first ones, without a gap" \
  "[[ \"\$(db=$snapshot stored_labels)\" == \"\$(head -n $stored '$dir/importable' | sort)\" ]]"

restart_program || exit 1
nothing_lost "$counted"
# The same import again runs to its end: what the killed run stored is skipped, as duplicates.
# The restarted program reads only what its own dialog was given.
choose_import_file "$bundle" || exit 1
bridge_call ConfirmImport "[\"$bundle\"]" 170 >"$dir/import.json"
check "the import again stores the rest" \
  "grep -q '\"imported\":$((importable - stored)),\"skipped\":$((BUNDLE_ENTRIES - importable + stored)),\"failed\":0' '$dir/import.json'"
check "the vault holds the whole bundle once" \
  "[[ \"\$(stored_labels)\" == \"\$(sort '$dir/importable')\" ]]"
stop_program
code=$?
check "exits 0 on SIGINT after the restart" "[[ $code -eq 0 ]]"
vault_is_whole "after the restart"
check "no orphan line without images" "! grep -qE '$ORPHAN_LINE' '$dir/stdout'"
exit $((failures > 0))
