#!/usr/bin/env bash
# Drives clipboard capture end to end, the way a user meets it: the built program runs on a
# temporary data folder against a private Xvfb server, xclip plays the other application, and the
# vault is checked with the sqlite3 command-line tool. Two runs:
#   keyring  an unlocked gnome-keyring on a private D-Bus session: images are stored encrypted;
#   no-bus   no session bus at all: images are stored as plain PNG files, and no bus (nor an
#            accessibility bus or keyring daemon on it) is started that outlives the program.
# Everything started here is stopped here, also when a check fails or the run is cut off.
# Usage: capture.sh BUILD_DIR; ends with "N passed, N failed, N skipped" and exits non-zero when
# any check fails.
set -uo pipefail
source "$(dirname "$0")/../support/integration.sh"
source "$(dirname "$0")/../support/program.sh"

# A 4x3 RGBA picture, small enough to keep inline.
readonly PNG_BASE64='iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAYAAAC09K7GAAAAKklEQVR4nBXIMQEAIBDEsApDxMu5ESmIOH9QhiwB9l2KKhhDUefHMRRVD1AJGe2KuLY9AAAAAElFTkSuQmCC'

if [[ ${1:-} != --inside ]]; then
  scenarios_begin "$0" "${1:-}" Xvfb xclip sqlite3 sha256sum dbus-run-session \
    gnome-keyring-daemon gdbus timeout
  # Another application that can offer several targets at once.
  [[ -x "$(dirname "$bin")/x11_test_owner" ]] || scenarios_abort "x11_test_owner not built"
  /usr/bin/python3 -c 'import gi; gi.require_version("Secret", "1")' 2>/dev/null ||
    scenarios_abort "python3-gi with gir1.2-secret-1 is missing"
  echo "$PNG_BASE64" | base64 -d >"$root/picture.png"

  start_server
  run_scenario keyring "$xvfb_display" "$xvfb_pid" 90 dbus-run-session --
  run_scenario no-bus "$xvfb_display" "$xvfb_pid" 90 "${no_bus[@]}"
  # This one ends its server, so it gets one of its own.
  start_server
  run_scenario server-lost "$xvfb_display" "$xvfb_pid" 90 "${no_bus[@]}"

  results_summary
  exit
fi

# ---- one scenario, inside its own environment ----
scenario_begin "$2"
picture="$SCENARIO_ROOT/picture.png"

rows_with() { query "SELECT count(*) FROM clipboard_entries WHERE content_full = $(sql_text "$1")"; }
# Copies a text and waits until the vault holds it $2 times (default once). The monitor reads the
# clipboard when it handles a change, so the next copy waits for this one to land.
copy_and_wait() {
  copy_text "$1"
  await "capture of '$1'" 20 "[[ \$(rows_with $(printf %q "$1")) -ge ${2:-1} ]]"
}

# The master key as the keyring holds it, through libsecret's own bindings.
keyring_master_key() {
  bounded "reading the master key from the keyring" 30 /usr/bin/python3 - <<'EOF'
import gi
gi.require_version("Secret", "1")
from gi.repository import Secret
schema = Secret.Schema.new("org.freedesktop.Secret.Generic", Secret.SchemaFlags.DONT_MATCH_NAME,
                           {"service": Secret.SchemaAttributeType.STRING,
                            "username": Secret.SchemaAttributeType.STRING})
print(Secret.password_lookup_sync(schema, {"service": "Brindlemoor", "username": "master_key"},
                                  None) or "")
EOF
}

if [[ $scenario == keyring ]]; then
  # A fresh login keyring unlocked by the password on its input.
  start_keyring "$dir/keyring.log" pw || exit 1
fi

start_program
if ! wait_until_capturing; then
  echo "capture: [$scenario] the program never captured a copy; its output:"
  cat "$dir/stdout" "$dir/stderr"
  exit 1
fi

# The X server going away ends capture, not the program.
if [[ $scenario == server-lost ]]; then
  kill "$SCENARIO_XVFB_PID"  # the server is no child of this script: the parent reaps it
  logged_loss() {
    grep -qF '[clipboard] lost the connection to the X server; clipboard capture stops' \
      "$dir/stdout"
  }
  check "loss of the X server is logged" "wait_for logged_loss 50"
  sleep 0.5
  check "the program runs on without the X server" "kill -0 $pid 2>/dev/null"
  stop_program
  code=$?
  check "exits 0 on SIGINT after losing the X server" "[[ $code -eq 0 ]]"
  check "Xlib printed nothing" "[[ ! -s '$dir/stderr' ]]"
  exit $((failures > 0))
fi

if [[ $scenario == keyring ]]; then
  check "master key loaded from the keyring" "! grep -q 'warning: keyring' '$dir/stdout'"
else
  check "keyring reported unavailable: no session bus" \
    "grep -qF 'warning: keyring not available, secret mode locked: failed to access keyring: no D-Bus session bus: ' '$dir/stdout'"
fi

# Texts land with the type the detector infers; each is waited for before the next copy.
declare -A typed=(
  ["https://example.com/search?q=brindlemoor"]=url
  ["SELECT * FROM users"]=sql
  ['{"a":1}']=json
  ["The quick brown fox jumps over the lazy dog."]=text
  ["git status"]=cmd
  ["482 913"]=mfa
)
secret_text="hunter2 correct horse battery staple 7Qx!"
for text in "${!typed[@]}" "$secret_text"; do
  copy_and_wait "$text"
  want=${typed[$text]:-text}
  got=$(query "SELECT type FROM clipboard_entries WHERE content_full = $(sql_text "$text")")
  check "'$text' is stored as $want" "[[ '$got' == '$want' ]]"
done

# The same text twice in a row is stored once; after another text it is stored again. The repeat
# is known to be handled once the copy after it has landed.
copy_and_wait "copied twice in a row"
copy_text "copied twice in a row"
copy_and_wait "marker after the repeat"
check "a repeated copy is stored once" "[[ \$(rows_with 'copied twice in a row') -eq 1 ]]"
copy_and_wait "copied twice in a row" 2
check "the same text after another one is stored again" \
  "[[ \$(rows_with 'copied twice in a row') -eq 2 ]]"

# A password manager's copies, marked concealed: each is skipped with one line, and nothing of it
# is kept (the checks of the images folder below cover the picture).
concealed_text="concealed password 5Wq!r"
concealed_lines() { grep -cF '[clipboard] skipped a copy its source marked as concealed' "$dir/stdout"; }
owner_copy "concealed text" "UTF8_STRING=$concealed_text" "x-kde-passwordManagerHint=secret"
await "skipping the concealed text" 20 "[[ \$(concealed_lines) -ge 1 ]]"
owner_copy "concealed picture" "image/png=@$picture" "x-kde-passwordManagerHint=secret"
await "skipping the concealed picture" 20 "[[ \$(concealed_lines) -ge 2 ]]"
copy_and_wait "text after the concealed copies"
check "each concealed copy is logged once" "[[ \$(concealed_lines) -eq 2 ]]"
check "the concealed text is not stored" "[[ \$(rows_with '$concealed_text') -eq 0 ]]"

# A picture lands as a file in the images folder and a row naming it.
copy_png "$picture"
image_row() { query "SELECT content_full || '|' || content_preview || '|' || hash FROM clipboard_entries WHERE type = 'image'"; }
await "capture of the picture" 20 "[[ -n \"\$(image_row)\" ]]"
IFS='|' read -r image_path image_preview image_hash <<<"$(image_row)"
check "one image row" "[[ \$(query \"SELECT count(*) FROM clipboard_entries WHERE type = 'image'\") -eq 1 ]]"
check "image preview is [image]" "[[ '$image_preview' == '[image]' ]]"
check "image file is in the images folder" "[[ '$(dirname "$image_path")' == '$data/images' ]]"
picture_hash=$(sha256sum "$picture" | cut -c1-16)
check "image file is named by the picture's hash and the UTC second" \
  "[[ \$(basename '$image_path') =~ ^$picture_hash-[0-9]{14}\.png(\.enc)?\$ ]]"
check "image hash is that of its path" \
  "[[ '$image_hash' == \$(printf %s '$image_path' | sha256sum | cut -d' ' -f1) ]]"
if [[ $scenario == keyring ]]; then
  check "image is stored encrypted (.png.enc)" "[[ '$image_path' == *.png.enc && -f '$image_path' ]]"
  check "encrypted image is owner-only (0600)" "[[ \$(stat -c %a '$image_path') == 600 ]]"
  check "encrypted image holds no plain PNG" "! grep -q IHDR '$image_path'"
  check "no plain copy beside it" "[[ ! -e '${image_path%.enc}' ]]"
else
  check "image is stored plain (.png)" "[[ '$image_path' == *.png && -f '$image_path' ]]"
  check "plain image is 0644" "[[ \$(stat -c %a '$image_path') == 644 ]]"
  check "plain image is the copied picture" "cmp -s '$image_path' '$picture'"
fi
check "images folder holds that file only" "[[ \$(ls -A '$data/images' | wc -l) -eq 1 ]]"

# A text after the picture still lands, and so does the text from before the picture.
copy_and_wait "text after the picture"
check "text after the picture is stored" "[[ \$(rows_with 'text after the picture') -eq 1 ]]"
copy_and_wait "SELECT * FROM users" 2
check "a text before and after the picture is stored again" \
  "[[ \$(rows_with 'SELECT * FROM users') -eq 2 ]]"

if [[ $scenario == keyring ]]; then master_key=$(keyring_master_key); fi

stop_program
code=$?
check "exits 0 on SIGINT" "[[ $code -eq 0 ]]"

# No copied text and no key material reaches the log file or the program's output.
logs=("$data"/logs/*.log "$dir/stdout" "$dir/stderr")
check "log file written" "[[ -s '${logs[0]}' ]]"
leaks=0
for text in "${!typed[@]}" "$secret_text" "copied twice in a row" "text after the picture" \
  "$concealed_text"; do
  if grep -qF -- "$text" "${logs[@]}"; then
    echo "  copied text in the log: $text"
    leaks=1
  fi
done
check "no copied text in the log or output" "[[ $leaks -eq 0 ]]"
if [[ $scenario == keyring ]]; then
  check "keyring holds a 44-character master key" "[[ \${#master_key} -eq 44 ]]"
  check "master key not in the log or output" "! grep -qF -- '$master_key' ${logs[*]@Q}"
fi
check "nothing saved failed" "! grep -q 'error saving item' '$dir/stdout'"
if [[ $scenario == no-bus ]]; then
  check "no bus or keyring daemon left behind" "[[ -z \$(stray_daemons 'SCENARIO_DIR=$dir') ]]"
fi

exit $((failures > 0))
