#!/usr/bin/env bash
# The real window under Xvfb: launch to painted rows, idle CPU and wake-ups, PSS of the whole
# process tree shown and hidden (before and after the hidden page is released), and showing a
# released window to painted rows, on copies of the benchmark vaults (5,000 clips made from the
# 100,000 one, and 100,000), with WebKit's own start as the floor. See window_weight.py.
# Prints figures only; never fails on a timing.
# Usage: window_weight.sh BUILD_DIR [RUNS]
set -uo pipefail
build=$(cd "${1:?usage: window_weight.sh BUILD_DIR [RUNS]}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb xdotool /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "window_weight: $tool is missing" >&2; exit 1; }
done
exec /usr/bin/python3 "$here/window_weight.py" "$build" "${2:-3}"
