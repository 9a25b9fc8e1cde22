#!/usr/bin/env bash
# Makes the application icon from its source drawing, packaging/icon/tesk.xpm (16 x 16 pixels),
# scaled up pixel for pixel: PNGs for the desktop entry, tesk.ico for the Windows programs and
# installer, and raw RGBA pictures that the window hands to GLFW. Run once after changing the
# drawing and commit what it writes (needs ImageMagick's convert).
set -euo pipefail
cd "$(dirname "$0")/../packaging/icon"

for size in 16 32 48 64 128 256; do
  convert tesk.xpm -filter point -resize "${size}x${size}" -strip "PNG32:tesk-$size.png"
done
convert tesk-16.png tesk-32.png tesk-48.png tesk-256.png tesk.ico
for size in 32 48; do
  convert tesk-$size.png -depth 8 "rgba:tesk-$size.rgba"
done
ls -l tesk.ico tesk-*.png tesk-*.rgba
