#!/usr/bin/env bash
# The page in Chromium against the built program on copies of the large vaults (see
# page_weight.mjs for what is measured): an X server of its own for the copies of the burst, no
# keyring. The vaults are those bench_vault_speed writes into BUILD_DIR/vaults, or those of
# BRINDLEMOOR_VAULTS; the 5,000-clip vault is cut from a copy of the 100k one. Prints figures
# only; never fails on a timing.
# Usage: page_weight.sh BUILD_DIR [RUNS] [SIZES, e.g. 5000,100000,1000000]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: page_weight.sh BUILD_DIR [RUNS] [SIZES]}" && pwd)
runs=${2:-3}
sizes=${3:-5000,100000,1000000}
vaults=${BRINDLEMOOR_VAULTS:-$build/vaults}
[[ -x "$build/brindlemoor" ]] || { echo "page_weight: $build/brindlemoor not built" >&2; exit 1; }
[[ -d "$root/webui/node_modules/playwright-core" ]] || { echo "page_weight: run scripts/bootstrap.sh first" >&2; exit 1; }
for tool in node Xvfb xclip sqlite3 "${CHROMIUM:-/usr/bin/chromium}"; do
  command -v "$tool" >/dev/null || { echo "page_weight: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-page-weight.XXXXXX")
xvfb=
display=
cleanup() {
  if [[ -n "$xvfb" ]]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  # The last xclip serves its copy until the server goes; one that missed that is ours only if
  # it names our display.
  if [[ -n "$display" ]]; then
    for pid in $(pgrep -x xclip); do
      { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "DISPLAY=$display" && kill "$pid" 2>/dev/null
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
display=":$(tr -d '[:space:]' <"$work/display")"
[[ $display != ":" ]] || { echo "page_weight: Xvfb did not start" >&2; exit 1; }

DISPLAY=$display TMPDIR="$work" node "$root/bench/page_weight.mjs" --build "$build" --vaults "$vaults" --runs "$runs" --sizes "$sizes"
