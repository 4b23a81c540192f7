#!/usr/bin/env bash
# Renders the default skin's images: skin/src/make_svg.py writes the SVG
# sources into skin/src/svg/, and every SVG becomes the PNG of the same path
# under skin/res/ (the size is the SVG's own width and height).
# Needs python3 and rsvg-convert (package librsvg2-bin).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
src="$root/skin/src/svg"
out="$root/skin/res"

if [[ "${1:-}" != "--no-generate" ]]; then
  python3 "$root/skin/src/make_svg.py"
fi

count=0
while IFS= read -r -d '' svg; do
  rel=${svg#"$src/"}
  png="$out/${rel%.svg}.png"
  mkdir -p "$(dirname "$png")"
  rsvg-convert --format=png --output="$png" "$svg"
  count=$((count + 1))
done < <(find "$src" -name '*.svg' -print0 | sort -z)
echo "render-skin: $count images in $out"
