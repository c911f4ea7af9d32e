#!/usr/bin/env bash
# Copy-to-vault latency of the running program: the built program watches a private Xvfb
# server's clipboard on a temporary data folder (no keyring), xclip copies distinct texts one at
# a time, and a sqlite3 reader on the vault sees each row arrive. For every copy the time from
# xclip's exit (it exits once it owns the selection) to the committed row is measured; the
# median and 95th percentile are printed. Prints figures only; never fails on a timing.
# Usage: capture_latency.sh BUILD_DIR [COPIES]
set -uo pipefail
build=$(cd "${1:?usage: capture_latency.sh BUILD_DIR [COPIES]}" && pwd)
copies=${2:-200}
bin="$build/brindlemoor"
[[ -x "$bin" ]] || { echo "capture_latency: $bin not built" >&2; exit 1; }
for tool in Xvfb xclip sqlite3; do
  command -v "$tool" >/dev/null || { echo "capture_latency: $tool is missing" >&2; exit 1; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-bench.XXXXXX")
xvfb=
program=
display=
cleanup() {
  if [[ -n "${COPROC_PID:-}" ]]; then kill "$COPROC_PID" 2>/dev/null; wait "$COPROC_PID" 2>/dev/null; fi
  if [[ -n "$program" ]]; then kill -TERM "$program" 2>/dev/null; wait "$program" 2>/dev/null; fi
  if [[ -n "$xvfb" ]]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  # The last xclip serves its copy until the server goes; one that missed that is ours only if
  # it names our display.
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

exec 3>"$root/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do
  [[ -s "$root/display" ]] && break
  sleep 0.1
done
display=":$(tr -d '[:space:]' <"$root/display")"
[[ $display != ":" ]] || { echo "capture_latency: Xvfb did not start" >&2; exit 1; }

mkdir -p "$root/home" "$root/run"
chmod 700 "$root/run"
db="$root/local/Brindlemoor/Brindlemoor.db"
# An address that leads nowhere: no keyring, and no bus autolaunched through X11.
env -i PATH="$PATH" HOME="$root/home" XDG_RUNTIME_DIR="$root/run" LOCALAPPDATA="$root/local" \
  DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-bus" \
  "$bin" >"$root/stdout" 2>"$root/stderr" &
program=$!

for _ in $(seq 100); do
  [[ -s "$db" ]] && break
  sleep 0.1
done
[[ -s "$db" ]] || { echo "capture_latency: the program did not create its vault" >&2; exit 1; }

# One long-lived reader; each question is a line in, each answer a line out.
coproc sqlite3 -batch -readonly "$db"
ask() {
  printf '%s\n' "$1" >&"${COPROC[1]}"
  read -r answer <&"${COPROC[0]}"
}
rows_with() { ask "SELECT count(*) FROM clipboard_entries WHERE content_full = '$1';"; }
# Short pauses without starting a process: a read that never gets data times out.
exec {pause_fd}<> <(:)
pause() { read -r -t "$1" -u "$pause_fd" _; }

copy() { printf %s "$1" | DISPLAY=$display xclip -selection clipboard -i 2>>"$root/xclip.log"; }

# Waits up to $2 seconds for the row of $1; sets landed_at (EPOCHREALTIME) and returns 0 when seen.
wait_row() {
  local deadline=$((${EPOCHREALTIME/./} + $2 * 1000000))
  while ((${EPOCHREALTIME/./} < deadline)); do
    rows_with "$1"
    if [[ $answer -ge 1 ]]; then
      landed_at=${EPOCHREALTIME/./}
      return 0
    fi
    pause 0.0005
  done
  return 1
}

# The monitor starts a moment after the vault; probe until a copy is captured.
ready=0
for i in $(seq 20); do
  copy "latency probe $i"
  if wait_row "latency probe $i" 1; then ready=1; break; fi
done
((ready)) || { echo "capture_latency: the program never captured a copy" >&2; exit 1; }

# Distinct texts, one at a time: each copy is waited for before the next, so every copy is seen
# and none meets the debounce.
latencies=()
with_start=()
missed=0
tag=$$-$RANDOM
for i in $(seq "$copies"); do
  text="latency copy $i of $copies ($tag)"
  started=${EPOCHREALTIME/./}
  copy "$text"
  owned=${EPOCHREALTIME/./}
  if wait_row "$text" 5; then
    latencies+=($((landed_at - owned)))
    with_start+=($((landed_at - started)))
  else
    missed=$((missed + 1))
  fi
done

# Median and 95th percentile (nearest rank) in milliseconds of a list of microseconds.
figures() {
  printf '%s\n' "$@" | sort -n | awk '
    { v[NR] = $1; sum += $1 }
    END {
      if (NR == 0) { print "no samples"; exit }
      p50 = v[int((NR + 1) / 2)]; i95 = int(NR * 0.95 + 0.999999); if (i95 > NR) i95 = NR
      printf "median %.2f ms  p95 %.2f ms  (min %.2f, mean %.2f, max %.2f ms)\n",
        p50 / 1000, v[i95] / 1000, v[1] / 1000, sum / NR / 1000, v[NR] / 1000
    }'
}
echo "capture latency over ${#latencies[@]} distinct copies ($missed not seen within 5 s)"
echo "  selection owned (xclip exited) -> row committed: $(figures "${latencies[@]}")"
echo "  xclip started -> row committed:                   $(figures "${with_start[@]}")"
exit 0
