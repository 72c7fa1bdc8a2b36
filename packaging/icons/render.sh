#!/usr/bin/env bash
# Renders the icon's PNG sizes from the SVG. Run it after changing the SVG and
# commit the PNGs: a build installs them as they are and needs no renderer.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/../../scripts/install-deps.sh" icons
svg="$here/scalable/org.vorlex.Vorlex.svg"
for size in 16 32 48 128 256; do
  mkdir -p "$here/${size}x${size}"
  rsvg-convert --width "$size" --height "$size" "$svg" \
    --output "$here/${size}x${size}/org.vorlex.Vorlex.png"
done
