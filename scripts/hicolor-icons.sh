#!/usr/bin/env bash
# Writes the program's icon into an icon-theme tree, DIR/NxN/apps/brindlemoor.png at the sizes
# desktops look for, taken from the PNG images inside assets/icon/brindlemoor.ico. A size the ICO
# holds is copied as it is; any other is scaled down from the next larger image, never up.
# Usage: scripts/hicolor-icons.sh DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: hicolor-icons.sh DIR}
ico=$root/assets/icon/brindlemoor.ico
sizes=(16 24 32 48 64 128 256)

# "index width" of every image in the ICO, smallest first.
mapfile -t frames < <(identify -format '%p %w\n' "$ico" | sort -k2,2n)

for size in "${sizes[@]}"; do
  source_index=
  for frame in "${frames[@]}"; do
    read -r index width <<<"$frame"
    if ((width >= size)); then source_index=$index; break; fi
  done
  [[ -n $source_index ]] || { echo "hicolor-icons: no image of ${size} px or larger in $ico" >&2; exit 1; }
  mkdir -p "$out/${size}x${size}/apps"
  # -strip drops the time stamps ImageMagick would write, so the same ICO gives the same bytes.
  convert "$ico[$source_index]" -resize "${size}x${size}" -strip \
    "png32:$out/${size}x${size}/apps/brindlemoor.png"
done
