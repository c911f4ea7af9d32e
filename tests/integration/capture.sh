#!/usr/bin/env bash
# Drives clipboard capture end to end, the way a user meets it: the built program runs on a
# temporary data folder against a private Xvfb server, xclip plays the other application, and the
# vault is checked with the sqlite3 command-line tool. Two runs:
#   keyring  an unlocked gnome-keyring on a private D-Bus session: images are stored encrypted;
#   no-bus   no session bus at all: images are stored as plain PNG files.
# Everything started here is stopped here, also when a check fails or the run is cut off.
# Usage: capture.sh BUILD_DIR; exits non-zero when any check fails.
set -uo pipefail

# A 4x3 RGBA picture, small enough to keep inline.
readonly PNG_BASE64='iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAYAAAC09K7GAAAAKklEQVR4nBXIMQEAIBDEsApDxMu5ESmIOH9QhiwB9l2KKhhDUefHMRRVD1AJGe2KuLY9AAAAAElFTkSuQmCC'

if [[ ${1:-} != --inside ]]; then
  build=$(cd "${1:?usage: capture.sh BUILD_DIR}" && pwd)
  bin="$build/brindlemoor"
  [[ -x "$bin" ]] || { echo "capture: $bin not built" >&2; exit 1; }
  for tool in Xvfb xclip sqlite3 sha256sum dbus-run-session gnome-keyring-daemon gdbus timeout; do
    command -v "$tool" >/dev/null || { echo "capture: $tool is missing" >&2; exit 1; }
  done
  /usr/bin/python3 -c 'import gi; gi.require_version("Secret", "1")' 2>/dev/null ||
    { echo "capture: python3-gi with gir1.2-secret-1 is missing" >&2; exit 1; }
  script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
  root=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-capture.XXXXXX")
  xvfb=
  display=
  scenario_pid=

  # Stops a process by its id, but only while that id still names the program we started.
  stop_pid() {
    local pid=$1 name=$2
    [[ -r /proc/$pid/cmdline ]] || return 0
    tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- "$name" || return 0
    kill "$pid" 2>/dev/null
    for _ in $(seq 30); do [[ -e /proc/$pid ]] || return 0; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  }

  cleanup() {
    local pidfile pid
    if [[ -n "$scenario_pid" ]]; then
      kill "$scenario_pid" 2>/dev/null
      wait "$scenario_pid" 2>/dev/null
    fi
    for pidfile in "$root"/*/program.pid "$root"/*/keyring.pid; do
      [[ -f "$pidfile" ]] || continue
      pid=$(cat "$pidfile" 2>/dev/null) || continue
      case $pidfile in
        */program.pid) stop_pid "$pid" brindlemoor ;;
        *) stop_pid "$pid" gnome-keyring-daemon ;;
      esac
    done
    if [[ -n "$xvfb" ]]; then
      kill "$xvfb" 2>/dev/null
      wait "$xvfb" 2>/dev/null
    fi
    # xclip keeps serving its copy in the background until another client takes the selection or
    # the server goes; any that missed the server's end are ours only if they name our display.
    if [[ -n "$display" ]]; then
      for pid in $(pgrep -x xclip); do
        { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "DISPLAY=$display" &&
          kill "$pid" 2>/dev/null
      done
    fi
    rm -rf "$root"
  }
  trap cleanup EXIT
  trap 'exit 130' INT TERM

  # Xvfb picks a free display itself and writes its number to the descriptor we give it.
  exec 3>"$root/display"
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  exec 3>&-
  for _ in $(seq 100); do
    [[ -s "$root/display" ]] && break
    kill -0 "$xvfb" 2>/dev/null || { echo "capture: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  display=":$(tr -d '[:space:]' <"$root/display")"
  [[ $display != ":" ]] || { echo "capture: Xvfb reported no display" >&2; exit 1; }
  echo "$PNG_BASE64" | base64 -d >"$root/picture.png"

  status=0
  # A clean environment per run: no display (the scenario hands it to the program alone), no
  # inherited bus, no user keyring, no user data.
  run_scenario() {
    local name=$1 dir="$root/$1"
    shift
    mkdir -p "$dir/run" "$dir/data" "$dir/config" "$dir/cache" "$dir/local"
    chmod 700 "$dir" "$dir/run"
    echo "capture: scenario $name"
    # In the background, so that a signal to this script is handled at once: `timeout` then
    # takes the whole scenario down with it.
    env -i PATH="$PATH" HOME="$dir" TZ=UTC XDG_RUNTIME_DIR="$dir/run" \
      XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
      CAPTURE_BIN="$bin" CAPTURE_DISPLAY="$display" CAPTURE_DIR="$dir" \
      CAPTURE_PNG="$root/picture.png" timeout 90 "$@" "$script" --inside "$name" &
    scenario_pid=$!
    if ! wait "$scenario_pid"; then
      echo "capture: scenario $name FAILED"
      status=1
    fi
    scenario_pid=
  }

  run_scenario keyring dbus-run-session --
  # An address that leads nowhere: with a display and no address at all, D-Bus would autolaunch a
  # session bus through X11 and leave it running.
  run_scenario no-bus env DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-bus/socket"

  if ((status == 0)); then echo "capture: all scenarios passed"; fi
  exit $status
fi

# ---- one scenario, inside its own environment ----
scenario=$2
dir=$CAPTURE_DIR
data="$dir/local/Brindlemoor"
db="$data/Brindlemoor.db"
failed=0
pid=
keyring_pid=

check() {
  if eval "$2"; then echo "ok: [$scenario] $1"; else echo "FAIL: [$scenario] $1"; failed=1; fi
}
# Polls a condition for up to $2 tenths of a second (default 10 s).
wait_for() {
  for _ in $(seq "${2:-100}"); do eval "$1" && return 0; sleep 0.1; done
  return 1
}
sql_text() { printf "'%s'" "${1//\'/\'\'}"; }
query() { sqlite3 -batch -readonly "$db" "$1" 2>/dev/null; }
rows_with() { query "SELECT count(*) FROM clipboard_entries WHERE content_full = $(sql_text "$1")"; }
# xclip serves its copy from a background child until another copy replaces it; the child's
# complaint when the server goes away at the end is of no interest.
copy_text() {
  printf %s "$1" | DISPLAY=$CAPTURE_DISPLAY xclip -selection clipboard -i 2>>"$dir/xclip.log"
}
copy_png() {
  DISPLAY=$CAPTURE_DISPLAY xclip -selection clipboard -t image/png -i "$1" 2>>"$dir/xclip.log"
}
# Copies a text and waits until its row is in the vault.
copy_and_wait() {
  copy_text "$1"
  wait_for "[[ \$(rows_with $(printf %q "$1")) -ge 1 ]]"
}

bus_has_secrets() {
  gdbus call --session --timeout 5 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
}

# gnome-keyring with a fresh login keyring unlocked by the password on its input. It must start
# without a display, or it would wait on a prompt no one sees.
start_keyring() {
  printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >>"$dir/keyring.log" 2>&1 &
  keyring_pid=$!
  echo "$keyring_pid" >"$dir/keyring.pid"
  wait_for 'bus_has_secrets || ! kill -0 $keyring_pid 2>/dev/null' && bus_has_secrets && return 0
  echo "capture: gnome-keyring-daemon did not come up"
  cat "$dir/keyring.log"
  return 1
}

# The master key as the keyring holds it, through libsecret's own bindings.
keyring_master_key() {
  /usr/bin/python3 - <<'EOF'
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

start_program() {
  DISPLAY=$CAPTURE_DISPLAY LOCALAPPDATA="$dir/local" "$CAPTURE_BIN" >"$dir/stdout" 2>"$dir/stderr" &
  pid=$!
  echo "$pid" >"$dir/program.pid"
}

# The monitor starts a moment after the vault exists and does not see what was copied before, so
# probe texts are copied until one is captured.
wait_until_capturing() {
  local i
  wait_for "[[ -s '$db' ]]" || return 1
  for i in $(seq 20); do
    copy_text "capture probe $i"
    wait_for "[[ \$(rows_with 'capture probe $i') -ge 1 ]]" 5 && return 0
  done
  return 1
}

# SIGINT, then the exit status, within a few seconds.
stop_program() {
  kill -INT "$pid"
  if ! wait_for "! kill -0 $pid 2>/dev/null" 100; then
    kill -KILL "$pid"
    wait "$pid"
    return 99
  fi
  wait "$pid"
}

on_exit() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    wait_for "! kill -0 $pid 2>/dev/null" 30 || kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  if [[ -n "$keyring_pid" ]]; then kill "$keyring_pid" 2>/dev/null; wait "$keyring_pid"; fi
  rm -f "$dir/program.pid" "$dir/keyring.pid"
}
trap on_exit EXIT
trap 'exit 143' INT TERM

if [[ $scenario == keyring ]]; then
  start_keyring || exit 1
fi

start_program
if ! wait_until_capturing; then
  echo "FAIL: [$scenario] the program never captured a copy"
  cat "$dir/stdout" "$dir/stderr"
  exit 1
fi

if [[ $scenario == keyring ]]; then
  check "master key loaded from the keyring" "! grep -q 'warning: keyring' '$dir/stdout'"
else
  check "keyring reported unavailable" \
    "grep -q 'warning: keyring not available, secret mode locked: ' '$dir/stdout'"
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

# The same text twice in a row is stored once; after another text it is stored again. Each later
# copy is known to be handled once the copy after it has landed, as copies are handled in order.
copy_and_wait "copied twice in a row"
copy_text "copied twice in a row"
copy_and_wait "marker after the repeat"
check "a repeated copy is stored once" "[[ \$(rows_with 'copied twice in a row') -eq 1 ]]"
copy_text "copied twice in a row"
copy_and_wait "marker after the third copy"
check "the same text after another one is stored again" \
  "[[ \$(rows_with 'copied twice in a row') -eq 2 ]]"

# A picture lands as a file in the images folder and a row naming it.
copy_png "$CAPTURE_PNG"
image_row() { query "SELECT content_full || '|' || content_preview || '|' || hash FROM clipboard_entries WHERE type = 'image'"; }
wait_for "[[ -n \"\$(image_row)\" ]]"
IFS='|' read -r image_path image_preview image_hash <<<"$(image_row)"
check "one image row" "[[ \$(query \"SELECT count(*) FROM clipboard_entries WHERE type = 'image'\") -eq 1 ]]"
check "image preview is [image]" "[[ '$image_preview' == '[image]' ]]"
check "image file is in the images folder" "[[ '$(dirname "$image_path")' == '$data/images' ]]"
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
  check "plain image is the copied picture" "cmp -s '$image_path' '$CAPTURE_PNG'"
fi
check "images folder holds that file only" "[[ \$(ls -A '$data/images' | wc -l) -eq 1 ]]"

# A text after the picture still lands, and so does the text from before the picture.
copy_and_wait "text after the picture"
check "text after the picture is stored" "[[ \$(rows_with 'text after the picture') -eq 1 ]]"
copy_and_wait "SELECT * FROM users"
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
for text in "${!typed[@]}" "$secret_text" "copied twice in a row" "text after the picture"; do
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

exit $failed
