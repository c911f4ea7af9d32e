#!/usr/bin/env bash
# The single-instance lock against another user of the machine. The program is started once to
# learn what its lock is made of (the sockets it listens on, the files it locks: read from /proc,
# whatever the implementation); then a squatter running as "nobody" tries to take every one of
# those names first and holds whatever it got. The program started after it must still hold the
# lock: a later launch on the same data folder hands over to it and ends with status 0.
# Runs as root (it drops to "nobody" with setpriv). Usage: instance_lock.sh BUILD_DIR; ends with
# "N passed, N failed, N skipped".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/integration.sh"
results_begin
build=${1:?usage: instance_lock.sh BUILD_DIR}
bin="$(cd "$build" && pwd)/brindlemoor"

if [[ $(id -u) -ne 0 ]] || ! id nobody >/dev/null 2>&1 || ! command -v setpriv >/dev/null; then
  skip "a squatter of another user" "needs root, the user nobody and setpriv"
  results_summary
  exit
fi

tmp=$(mktemp -d)
# The squatter's scripts, where "nobody" can read them; the program's folders stay root's own.
tools=$(mktemp -d)
chmod 755 "$tools"
cp "$here/instance_squatter.py" "$tools/"
chmod 644 "$tools/instance_squatter.py"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$tmp" "$tools"' EXIT
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"

# Runs the program on the shared data folder, output in $tmp/NAME.out; sets pid.
start() {
  : >"$tmp/$1.out"
  env -i PATH="$PATH" HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" LOCALAPPDATA="$tmp/local" \
    TZ=UTC "$bin" --serve "${@:2}" >"$tmp/$1.out" 2>&1 &
  pid=$!
  pids+=("$pid")
}

# What the lock is made of.
start learn
await "first start" 30 "read_page_line '$tmp/learn.out'" || { results_summary; exit 1; }
/usr/bin/python3 "$here/instance_names.py" "$pid" | sort -u >"$tmp/names"
stop_child "$pid" TERM "first start, SIGTERM"
sed 's/^/  lock name: /' "$tmp/names"
check "the lock's names are found" "[[ -s '$tmp/names' ]]"
mapfile -t names <"$tmp/names"

# The squatter takes what it can and holds it for at most two minutes.
env -i PATH="$PATH" setpriv --reuid=nobody --regid=nogroup --clear-groups \
  /usr/bin/python3 "$tools/instance_squatter.py" 120 "${names[@]}" >"$tmp/squatter.out" 2>&1 &
squatter=$!
pids+=("$squatter")
await "the squatter" 30 "grep -qx ready '$tmp/squatter.out'"
sed 's/^/  squatter: /' "$tmp/squatter.out"
check "the squatter runs as another user" \
  "[[ \$(stat -c %u /proc/$squatter 2>/dev/null) == \$(id -u nobody) ]]"
check "the squatter could take none of the lock's names" "! grep -q '^took:' '$tmp/squatter.out'"

# The program still holds the lock, and a later launch hands over to it.
start holder
holder=$pid
await "start beside the squatter" 30 "read_page_line '$tmp/holder.out'"
check "no warning about the lock" "! grep -q 'single-instance lock unavailable' '$tmp/holder.out'"
start later
if bounded "a later launch" 30 tail --pid="$pid" -f /dev/null; then
  wait "$pid"
  status=$?
else
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  status=124
fi
check "a later launch ends with status 0" "[[ $status -eq 0 ]]"
check "a later launch hands over to the holder" \
  "grep -q 'Brindlemoor is already running; handed the launch over to it' '$tmp/later.out'"
check "the holder is still serving" "kill -0 $holder 2>/dev/null"
stop_child "$holder" TERM "the holder, SIGTERM"
status=$?
check "the holder ends with status 0 on SIGTERM" "[[ $status -eq 0 ]]"
results_summary
