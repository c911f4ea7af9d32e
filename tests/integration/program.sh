#!/usr/bin/env bash
# Starts the built program the way a user does, on a temporary data folder, and checks what it
# leaves behind: the data folders, the vault, the dated log file, and a clean exit on SIGINT.
set -uo pipefail
build=${1:-build}
bin="$(cd "$build" && pwd)/brindlemoor"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi; }

# Runs the program in the background with a clean environment; sets pid.
start() {
  env -i PATH="$PATH" HOME="$tmp/home" LOCALAPPDATA="$tmp/local" TZ="${TZ:-UTC}" "$@" \
    "$bin" >"$tmp/stdout" 2>"$tmp/stderr" &
  pid=$!
}
wait_for() { for _ in $(seq 1 100); do eval "$1" && return 0; sleep 0.1; done; return 1; }

mkdir -p "$tmp/home"
data="$tmp/local/Brindlemoor"
log="$data/logs/Brindlemoor-$(date +%Y-%m-%d).log"

# A normal start and a Ctrl+C.
start
wait_for "grep -q 'Brindlemoor starting' '$log' 2>/dev/null"
kill -INT "$pid"; wait "$pid"; status=$?
check "exits 0 on SIGINT" "[ $status -eq 0 ]"
check "data folders are 0700" "[ \"\$(stat -c %a '$data' '$data/logs' '$data/images' | sort -u)\" = 700 ]"
check "vault created" "[ -s '$data/Brindlemoor.db' ]"
check "starting line in the log file" \
  "grep -qE '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Brindlemoor starting, logsDir=$data/logs, log=$log\$' '$log'"
check "log lines also on standard output" "grep -q 'Brindlemoor starting' '$tmp/stdout'"
check "nothing on standard error after the log opened" "! grep -q 'Brindlemoor starting' '$tmp/stderr'"
check "settings file not created" "[ ! -e '$data/settings.json' ]"
check "settings warning logged" "grep -q 'warning: could not load settings.json (using defaults): ' '$log'"

# A second start on the same day appends to the same file.
start
wait_for "[ \$(grep -c 'Brindlemoor starting' '$log') -ge 2 ]"
kill -TERM "$pid"; wait "$pid"; status=$?
check "exits 0 on SIGTERM" "[ $status -eq 0 ]"
check "second start appends" "[ \$(grep -c 'Brindlemoor starting' '$log') -eq 2 ]"

# A logs path taken by a plain file: the log goes to the data folder itself.
rm -rf "$data/logs"; echo x > "$data/logs"
start
wait_for "[ -f '$data/Brindlemoor-$(date +%Y-%m-%d).log' ]"
kill -INT "$pid"; wait "$pid"
check "log falls back to the data folder" "grep -q 'Brindlemoor starting, logsDir=$data, ' '$data/Brindlemoor-$(date +%Y-%m-%d).log'"
rm -f "$data/logs"

# No home folder: fatal, exit 1, message on standard error, nothing created.
env -i PATH="$PATH" HOME= LOCALAPPDATA="$tmp/other" "$bin" >"$tmp/stdout" 2>"$tmp/stderr"; status=$?
check "no home folder exits 1" "[ $status -eq 1 ]"
check "no home folder message" "grep -qE '^[0-9/]{10} [0-9:]{8} %userprofile% is not defined\$' '$tmp/stderr'"
check "no home folder creates nothing" "[ ! -e '$tmp/other' ]"

# A data folder that cannot be created: fatal.
echo x > "$tmp/blocked"
env -i PATH="$PATH" HOME="$tmp/home" LOCALAPPDATA="$tmp/blocked" "$bin" >"$tmp/stdout" 2>"$tmp/stderr"; status=$?
check "uncreatable data folder exits 1" "[ $status -eq 1 ] && grep -q 'mkdir' '$tmp/stderr'"

# A vault that is not a SQLite database: fatal, and the file is left as it was.
mkdir -p "$tmp/bad/Brindlemoor"
printf 'these are my notes, not a database\n' > "$tmp/bad/Brindlemoor/Brindlemoor.db"
cp "$tmp/bad/Brindlemoor/Brindlemoor.db" "$tmp/bad.orig"
env -i PATH="$PATH" HOME="$tmp/home" LOCALAPPDATA="$tmp/bad" "$bin" >"$tmp/stdout" 2>"$tmp/stderr"; status=$?
check "not a database exits 1" "[ $status -eq 1 ]"
check "not a database message" "grep -q 'file is not a database' '$tmp/stdout'"
check "not a database left untouched" "cmp -s '$tmp/bad.orig' '$tmp/bad/Brindlemoor/Brindlemoor.db'"
[ $failures -eq 0 ]
