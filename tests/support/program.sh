# Helpers for the scripts that run the built program the way a user does (sourced after
# integration.sh, not run): each scenario in a clean environment of its own under a time bound,
# with everything it started stopped at the end, also when a check fails or the run is cut off;
# xclip playing the other application on a private Xvfb display; and the vault read with the
# sqlite3 tool. (The scenarios in tests/integration/scenarios/ do the same in Python.)
#
# The outer script calls scenarios_begin, then start_server and run_scenario for its scenarios,
# and finally results_summary. A scenario is the same script run again with "--inside NAME"; it
# calls scenario_begin and finds its settings in the SCENARIO_* variables.

# ---- the outer script ----

# Ends the script as failed, before any scenario ran. Usage: scenarios_abort REASON
scenarios_abort() {
  fail "$scenarios_name: $1"
  results_summary
  exit 1
}

# Checks that the program is built and the tools are there, makes the temporary root folder and
# arranges the clean-up. Sets bin, root, script, no_bus.
# Usage: scenarios_begin SCRIPT_PATH BUILD_DIR TOOL...
scenarios_begin() {
  local tool
  results_begin
  scenarios_name=$(basename "$1" .sh)
  script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  [[ -n ${2:-} && -d $2 ]] || scenarios_abort "usage: $scenarios_name.sh BUILD_DIR"
  bin="$(cd "$2" && pwd)/brindlemoor"
  shift 2
  [[ -x "$bin" ]] || scenarios_abort "$bin not built"
  for tool in "$@"; do
    command -v "$tool" >/dev/null || scenarios_abort "$tool is missing"
  done
  root=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-$scenarios_name.XXXXXX")
  servers=() # "pid display" of every Xvfb started here
  scenario_pid=
  # No session bus at all: no address and nothing at $XDG_RUNTIME_DIR/bus. The program must not
  # have one autolaunched (stray_daemons checks it), so no wrapper is needed.
  no_bus=()
  trap scenarios_cleanup EXIT
  trap 'exit 130' INT TERM
}

scenarios_cleanup() {
  local pidfile pid server
  if [[ -n "$scenario_pid" ]]; then
    kill "$scenario_pid" 2>/dev/null
    wait "$scenario_pid" 2>/dev/null
  fi
  # A daemon that a scenario's program had started and left behind is stopped here too.
  for pid in $(for dir in "$root"/*/; do stray_daemons "SCENARIO_DIR=${dir%/}"; done); do
    kill "$pid" 2>/dev/null
  done
  for pidfile in "$root"/*/program.pid "$root"/*/keyring.pid; do
    [[ -f "$pidfile" ]] || continue
    pid=$(cat "$pidfile" 2>/dev/null) || continue
    case $pidfile in
      */program.pid) stop_pid "$pid" brindlemoor ;;
      *) stop_pid "$pid" gnome-keyring-daemon ;;
    esac
  done
  for server in "${servers[@]}"; do
    set -- $server
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    stop_xclips "$2"
  done
  rm -rf "$root"
}

# A private Xvfb server, remembered for the clean-up; sets xvfb_pid and xvfb_display.
start_server() {
  start_xvfb || {
    results_summary
    exit 1
  }
  servers+=("$xvfb_pid $xvfb_display")
}

# Runs one scenario in a clean environment: no display (the scenario hands it to the program
# alone), no inherited bus, no user keyring, no user data; its data folder is $root/NAME. In the
# background, so that a signal to this script is handled at once: `timeout` then takes the whole
# scenario down with it. DISPLAY and XVFB_PID may be empty.
# Usage: run_scenario NAME DISPLAY XVFB_PID SECONDS [WRAPPER...]
run_scenario() {
  local name=$1 display=$2 server_pid=$3 seconds=$4 dir="$root/$1" before
  shift 4
  mkdir -p "$dir/run" "$dir/data" "$dir/config" "$dir/cache" "$dir/local"
  chmod 700 "$dir" "$dir/run"
  echo "$scenarios_name: scenario $name"
  before=$(results_count fail)
  env -i PATH="$PATH" HOME="$dir" TZ=UTC XDG_RUNTIME_DIR="$dir/run" \
    XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
    SCENARIO_BIN="$bin" SCENARIO_DISPLAY="$display" SCENARIO_XVFB_PID="$server_pid" \
    SCENARIO_DIR="$dir" SCENARIO_ROOT="$root" SCENARIO_OWNER="$(dirname "$bin")/x11_test_owner" \
    BRINDLEMOOR_RESULTS="$BRINDLEMOOR_RESULTS" \
    timeout -k 5 "$seconds" "$@" "$script" --inside "$name" &
  scenario_pid=$!
  wait "$scenario_pid"
  child_ended "$scenarios_name: scenario $name" "$seconds" $? "$before" ||
    echo "$scenarios_name: scenario $name FAILED"
  scenario_pid=
}

# ---- inside a scenario ----

# Sets scenario, dir, data, db and check_prefix, and stops the program and the keyring at the
# end. Usage: scenario_begin NAME
scenario_begin() {
  scenario=$1
  dir=$SCENARIO_DIR
  data="$dir/local/Brindlemoor"
  db="$data/Brindlemoor.db"
  check_prefix="[$scenario] "
  pid=
  keyring_pid=
  owner_pids=()
  trap scenario_end EXIT
  trap 'exit 143' INT TERM
}

scenario_end() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    wait_for "! kill -0 $pid 2>/dev/null" 30 || kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  local owner
  for owner in "${owner_pids[@]}"; do
    kill "$owner" 2>/dev/null
    wait "$owner" 2>/dev/null
  done
  stop_keyring
  rm -f "$dir/program.pid"
}

# The program served for a browser, on the scenario's display when it has one, its output in
# $dir/stdout and $dir/stderr; sets pid. Without a window capture runs on the display alone (the
# window has its own tests in shell.sh).
start_program() {
  # Emptied here, not by the background job's redirection: that may run only after the caller
  # has read an earlier run's lines.
  : >"$dir/stdout"
  : >"$dir/stderr"
  env ${SCENARIO_DISPLAY:+DISPLAY=$SCENARIO_DISPLAY} LOCALAPPDATA="$dir/local" \
    "$SCENARIO_BIN" --serve >"$dir/stdout" 2>"$dir/stderr" &
  pid=$!
  echo "$pid" >"$dir/program.pid"
}

# SIGINT, then the exit status, within ten seconds.
stop_program() { stop_child "$pid" INT "stopping the program with SIGINT" 10; }

# A text as an SQL string literal.
sql_text() { printf "'%s'" "${1//\'/\'\'}"; }
# Runs SQL on the vault (or on the file in $db given for the call: db=FILE query SQL).
query() { sqlite3 -batch -readonly "$db" "$1" 2>/dev/null; }

# xclip serves its copy from a background child until another copy replaces it; the child's
# complaint when the server goes away at the end is of no interest.
copy_text() {
  printf %s "$1" | DISPLAY=$SCENARIO_DISPLAY bounded "copying '$1' with xclip" 10 \
    xclip -selection clipboard -i 2>>"$dir/xclip.log"
}
copy_png() {
  DISPLAY=$SCENARIO_DISPLAY bounded "copying a picture with xclip" 10 \
    xclip -selection clipboard -t image/png -i "$1" 2>>"$dir/xclip.log"
}
# Copies with the tests' own owner, which offers every target given (NAME=TEXT or NAME=@FILE) and
# serves until the next copy takes the clipboard over. Usage: owner_copy STEP TARGET...
owner_copy() {
  local step=$1 out="$dir/owner-${#owner_pids[@]}.out"
  shift
  DISPLAY=$SCENARIO_DISPLAY "$SCENARIO_OWNER" "$@" >"$out" 2>>"$dir/owner.log" &
  owner_pids+=($!)
  await "$step: taking the clipboard" 10 "grep -qx owning '$out'"
}

# The monitor starts a moment after the vault exists and does not see what was copied before, so
# probe texts are copied until one is captured (any of them: a slow machine may take a while).
# Usage: wait_until_capturing [PROBE_PREFIX], a prefix that no clip of the vault has yet.
wait_until_capturing() {
  local i prefix=${1:-capture probe}
  await "creating the vault" 30 "[[ -s '$db' ]]" || return 1
  for i in $(seq 60); do
    copy_text "$prefix $i"
    wait_for "[[ \$(query \"SELECT count(*) FROM clipboard_entries WHERE content_full LIKE '$prefix %'\") -ge 1 ]]" 5 &&
      return 0
  done
  fail "first capture: no probe captured within 30 s"
  return 1
}
