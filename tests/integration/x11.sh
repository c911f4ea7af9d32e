#!/usr/bin/env bash
# Runs the X11 clipboard tests against a private Xvfb server on a free display number.
# Usage: tests/integration/x11.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: x11.sh BUILD_DIR}
for tool in Xvfb xclip; do
  command -v "$tool" >/dev/null || { echo "x11.sh: $tool is not installed" >&2; exit 1; }
done

# Xvfb picks a free display itself and writes its number to the descriptor we give it.
numberFile=$(mktemp)
exec 3>"$numberFile"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$numberFile"' EXIT

for _ in $(seq 100); do
  [[ -s "$numberFile" ]] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "x11.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
number=$(tr -d '[:space:]' <"$numberFile")
[[ -n "$number" ]] || { echo "x11.sh: Xvfb reported no display" >&2; exit 1; }

DISPLAY=":$number" "$build/integration_tests" --gtest_filter='X11*'
