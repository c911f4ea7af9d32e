#!/usr/bin/env bash
# Answers the program's next native file dialog the way a user does, with the keyboard, on the
# X display in DISPLAY: waits for a window titled exactly TITLE, then either types PATH into it
# and confirms, or presses Escape for "cancel".
# Usage: answer-dialog.sh TITLE PATH|cancel [TIMEOUT_SECONDS]
set -euo pipefail
title=${1:?usage: answer-dialog.sh TITLE PATH|cancel [TIMEOUT_SECONDS]}
answer=${2:?usage: answer-dialog.sh TITLE PATH|cancel [TIMEOUT_SECONDS]}
bound=${3:-30}

window=""
for _ in $(seq $((bound * 10))); do
  window=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1 || true)
  [[ -n "$window" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || { echo "answer-dialog: no dialog titled \"$title\" within ${bound}s" >&2; exit 1; }

xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 0.3  # the dialog takes its first keystrokes only once its widgets are realised
if [[ "$answer" == cancel ]]; then
  xdotool key --window "$window" Escape
else
  # Ctrl+L opens the location field of an open dialog; in a save dialog the name field has the
  # focus already. Both take a whole path.
  xdotool key --window "$window" ctrl+l
  sleep 0.3
  xdotool key --window "$window" ctrl+a
  xdotool type --window "$window" --delay 5 "$answer"
  sleep 0.5  # let the field's completion settle, or Return goes to the completion list
  xdotool key --window "$window" Return
fi
for attempt in $(seq $((bound * 10))); do
  xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1 || exit 0
  # A Return that only closed a completion list has to be given again.
  if [[ "$answer" != cancel ]] && ((attempt % 20 == 0)); then
    xdotool key --window "$window" Return 2>/dev/null || true
  fi
  sleep 0.1
done
echo "answer-dialog: the dialog \"$title\" did not close" >&2
exit 1
