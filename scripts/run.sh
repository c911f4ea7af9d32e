#!/usr/bin/env bash
# Starts the program in the foreground; Ctrl+C ends it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec "$root/build/brindlemoor"
