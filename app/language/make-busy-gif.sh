#!/bin/sh
# Makes MendoraBusy.gif, the busy animation of the progress dialog (image 351): eight 32x32
# frames of a ring of spokes, the darkest one a step further round in each frame; 100 ms a
# frame, each frame cleared to the background before the next. Run once; the GIF is kept.
set -eu
out=${1:-MendoraBusy.gif}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
for phase in 0 1 2 3 4 5 6 7; do
  draw=""
  for i in 0 1 2 3 4 5 6 7; do
    age=$(( (phase - i + 8) % 8 ))
    shade=$(( 40 + age * 20 ))
    # spoke i from radius 6 to 13 at angle 45*i degrees (clockwise from the top)
    set -- $(awk -v i=$i 'BEGIN{a=3.14159265*i/4; printf "%.1f %.1f %.1f %.1f", 16+6*sin(a), 16-6*cos(a), 16+13*sin(a), 16-13*cos(a)}')
    draw="$draw stroke rgb($shade,$shade,$shade) line $1,$2 $3,$4"
  done
  convert -size 32x32 xc:'rgb(225,225,225)' -strokewidth 3 -fill none -draw "$draw" "$tmp/f$phase.png"
done
convert -delay 10 -dispose Background -loop 0 "$tmp"/f?.png "$out"
