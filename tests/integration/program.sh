#!/usr/bin/env bash
# Starts the built program the way a user does, on a temporary data folder, and checks what it
# leaves behind: the data folders, the vault, the dated log file, owner-only files whatever was
# there before, a clean exit on SIGINT, and a prompt end when asked to stop during start-up.
set -uo pipefail
source "$(dirname "$0")/../support/integration.sh"
results_begin
build=${1:-build}
bin="$(cd "$build" && pwd)/brindlemoor"
tmp=$(mktemp -d)
bus_pid=
trap '[[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null; rm -rf "$tmp"' EXIT

# Runs the program in the background with a clean environment and the given arguments; sets pid.
# Extra environment comes from the array extra_env.
extra_env=()
start() {
  # Emptied here, not by the background job's redirection: that may run only after the caller
  # has read the last run's page line.
  : >"$tmp/stdout"
  : >"$tmp/stderr"
  env -i PATH="$PATH" HOME="$tmp/home" LOCALAPPDATA="$tmp/local" TZ="${TZ:-UTC}" \
    "${extra_env[@]}" "$bin" "$@" >"$tmp/stdout" 2>"$tmp/stderr" &
  pid=$!
}

mkdir -p "$tmp/home"
data="$tmp/local/Brindlemoor"
log="$data/logs/Brindlemoor-$(date +%Y-%m-%d).log"

# A normal start and a Ctrl+C once it is running (without a display it serves the page, and the
# page line says that start-up is over).
pageLine='^Brindlemoor page: http://127\.0\.0\.1:[0-9]+/#token=[0-9a-f]{64}$'
start
await "first start" 30 "grep -qE '$pageLine' '$tmp/stdout'"
stop_child "$pid" INT "first start, SIGINT"; status=$?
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
await "second start" 30 "grep -qE '$pageLine' '$tmp/stdout'"
stop_child "$pid" TERM "second start, SIGTERM"; status=$?
check "exits 0 on SIGTERM" "[ $status -eq 0 ]"
check "second start appends" "[ \$(grep -c 'Brindlemoor starting' '$log') -eq 2 ]"

# Without a display the page is served for a browser: one page line on standard output, the
# bridge answering with the token and refusing without it, the token never in the log file.
for mode in --serve ""; do
  start $mode
  await "serving ($mode)" 30 "grep -qE '$pageLine' '$tmp/stdout'"
  check "page line printed ($mode)" "[ \$(grep -cE '$pageLine' '$tmp/stdout') -eq 1 ]"
  url=$(grep -oE 'http://[^ ]+' "$tmp/stdout" | head -1)
  base=${url%%/#*}
  token=${url##*#token=}
  check "page served ($mode)" "curl -sf -m 10 '$base/' | grep -qi '<html'"
  check "call answers with the token ($mode)" \
    "[ \"\$(curl -sf -m 10 -X POST -H 'X-Brindlemoor-Token: $token' -d '[]' '$base/api/call/GetAppVersion')\" = '\"1.3.3\"' ]"
  check "call refused without the token ($mode)" \
    "[ \"\$(curl -s -m 10 -o /dev/null -w '%{http_code}' -X POST -d '[]' '$base/api/call/GetAppVersion')\" = 403 ]"
  check "token never logged ($mode)" "! grep -q '$token' '$log'"
  stop_child "$pid" TERM "serving ($mode), SIGTERM"; status=$?
  check "serving ends with 0 on SIGTERM ($mode)" "[ $status -eq 0 ]"
done

# Owner-only whatever was there before: a data folder and a vault left open to other users by an
# older build, and a umask that would let anyone read what the program creates. The vault's -wal
# and -shm files exist while it runs.
chmod 755 "$data"
chmod 644 "$data/Brindlemoor.db"
old_umask=$(umask)
umask 000
start --serve
umask "$old_umask"
await "start under umask 000" 30 "grep -qE '$pageLine' '$tmp/stdout'"
check "data folder narrowed to 700" "[ \"\$(file_mode '$data')\" = 700 ]"
check "vault, -wal and -shm are 600" \
  "[ \"\$(file_mode '$data/Brindlemoor.db' '$data/Brindlemoor.db-wal' '$data/Brindlemoor.db-shm' | sort -u)\" = 600 ]"
url=$(grep -oE 'http://[^ ]+' "$tmp/stdout" | head -1)
curl -sf -m 10 -X POST -H "X-Brindlemoor-Token: ${url##*#token=}" -d '[true, 14, 2]' \
  "${url%%/#*}/api/call/UpdateRetentionPolicy" >/dev/null
check "settings file written 600" "[ \"\$(file_mode '$data/settings.json')\" = 600 ]"
stop_child "$pid" TERM "start under umask 000, SIGTERM"
rm -f "$data/settings.json"

# Asked to stop during start-up: a session bus that takes connections and never answers holds
# the keyring lookup; the program ends at once, by the signal it was sent, and says why.
python3 -c '
import socket, sys
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[1])
server.listen(8)
held = []
while True:
    client, _ = server.accept()
    held.append(client)
    with open(sys.argv[2], "a") as seen:
        seen.write("connected\n")
' "$tmp/silent-bus" "$tmp/bus-clients" &
bus_pid=$!
await "silent session bus listening" 30 "[ -S '$tmp/silent-bus' ]"
extra_env=(DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/silent-bus")
for signal in TERM INT; do
  rm -f "$tmp/bus-clients"
  start
  await "start-up waiting on the keyring ($signal)" 30 "[ -s '$tmp/bus-clients' ]"
  stop_child "$pid" "$signal" "start-up waiting on the keyring, SIG$signal"; status=$?
  check "SIG$signal during start-up ends the program by that signal" \
    "[ $status -eq $((128 + $(kill -l "$signal"))) ]"
  check "SIG$signal during start-up is the last line logged" \
    "tail -n 1 '$log' | grep -q '\\[system\\] SIG$signal during start-up; ending\$'"
done
extra_env=()
kill "$bus_pid" 2>/dev/null
wait "$bus_pid" 2>/dev/null
bus_pid=

# A logs path taken by a plain file: the log goes to the data folder itself.
rm -rf "$data/logs"; echo x > "$data/logs"
start
await "start with a blocked logs folder" 30 "[ -f '$data/Brindlemoor-$(date +%Y-%m-%d).log' ]"
stop_child "$pid" INT "start with a blocked logs folder, SIGINT"
check "log falls back to the data folder" "grep -q 'Brindlemoor starting, logsDir=$data, ' '$data/Brindlemoor-$(date +%Y-%m-%d).log'"
rm -f "$data/logs"

# No home folder: fatal, exit 1, message on standard error, nothing created.
bounded "start without a home folder" 30 env -i PATH="$PATH" HOME= LOCALAPPDATA="$tmp/other" "$bin" >"$tmp/stdout" 2>"$tmp/stderr"; status=$?
check "no home folder exits 1" "[ $status -eq 1 ]"
check "no home folder message" "grep -qE '^[0-9/]{10} [0-9:]{8} %userprofile% is not defined\$' '$tmp/stderr'"
check "no home folder creates nothing" "[ ! -e '$tmp/other' ]"

# A data folder that cannot be created: fatal.
echo x > "$tmp/blocked"
bounded "start with an uncreatable data folder" 30 env -i PATH="$PATH" HOME="$tmp/home" LOCALAPPDATA="$tmp/blocked" "$bin" >"$tmp/stdout" 2>"$tmp/stderr"; status=$?
check "uncreatable data folder exits 1" "[ $status -eq 1 ] && grep -q 'mkdir' '$tmp/stderr'"

# A vault that is not a SQLite database: fatal, and the file is left as it was.
mkdir -p "$tmp/bad/Brindlemoor"
printf 'these are my notes, not a database\n' > "$tmp/bad/Brindlemoor/Brindlemoor.db"
cp "$tmp/bad/Brindlemoor/Brindlemoor.db" "$tmp/bad.orig"
bounded "start on a vault that is not a database" 30 env -i PATH="$PATH" HOME="$tmp/home" LOCALAPPDATA="$tmp/bad" "$bin" >"$tmp/stdout" 2>"$tmp/stderr"; status=$?
check "not a database exits 1" "[ $status -eq 1 ]"
check "not a database message" "grep -q 'file is not a database' '$tmp/stdout'"
check "not a database left untouched" "cmp -s '$tmp/bad.orig' '$tmp/bad/Brindlemoor/Brindlemoor.db'"
results_summary
