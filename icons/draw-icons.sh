#!/usr/bin/env bash
# Draws every icon of the product from one design: a blue rounded square bearing «누» in white.
# Needs ImageMagick and fonts-noto-cjk (Debian). Output goes next to this script:
#   icon.ico                  16, 24, 32, 48, 64 and 256 px, 32-bit
#   tray-32.png               the tray's fallback image, embedded into the executable
#   hicolor/<n>x<n>/apps/com.corvane.desktop.png   for the Linux icon theme
# Each size is drawn at its own resolution rather than scaled down from 256 px, so the glyph
# stays crisp at 16 px.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
font=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc
[ -f "$font" ] || { echo "draw-icons: $font missing (apt-get install fonts-noto-cjk)" >&2; exit 1; }
blue='#2563eb'   # the page's accent colour, so tray, window and page match
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

draw() {  # draw SIZE OUT.png
  local s=$1 out=$2
  local r=$(( s * 22 / 100 )); [ "$r" -ge 2 ] || r=2   # corner radius ~22 % of the side
  local pt=$(( s * 62 / 100 ))                          # glyph fills ~62 % of the side
  convert -size "${s}x${s}" xc:none \
    -fill "$blue" -draw "roundrectangle 0,0 $((s - 1)),$((s - 1)) $r,$r" \
    -font "$font" -fill white -pointsize "$pt" -gravity center \
    -annotate +0+$(( s / 32 )) '누' \
    -define png:color-type=6 -depth 8 -strip "PNG32:$out"
}

sizes=(16 24 32 48 64 256)
for s in "${sizes[@]}"; do draw "$s" "$work/$s.png"; done
# ImageMagick wants the file names, not bare sizes; build them explicitly.
files=(); for s in "${sizes[@]}"; do files+=("$work/$s.png"); done
convert "${files[@]}" "$here/icon.ico"
cp "$work/32.png" "$here/tray-32.png"
for s in 16 24 32 48 64 128 256; do
  mkdir -p "$here/hicolor/${s}x${s}/apps"
  [ -f "$work/$s.png" ] || draw "$s" "$work/$s.png"
  cp "$work/$s.png" "$here/hicolor/${s}x${s}/apps/com.corvane.desktop.png"
done
echo "draw-icons: wrote icon.ico, tray-32.png and hicolor/ under $here"
