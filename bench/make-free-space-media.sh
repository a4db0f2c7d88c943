#!/bin/sh
# Makes the free-space benchmark medium in OUTDIR: an HFS Plus volume of 4 KiB blocks whose
# blocks 10 to 262,153 (1 GiB) are free and hold random bytes. Block 0 carries the volume
# header, blocks 1 to 9 the allocation bitmap.
set -eu
out=${1:?usage: make-free-space-media.sh OUTDIR}
mkdir -p "$out"
img="$out/free-space.img"
[ -f "$img.done" ] && exit 0
rm -f "$img"
total=262154
head -c $((total * 4096)) /dev/urandom > "$img"
perl -e '
  my ($path, $total) = @ARGV;
  open(my $f, "+<", $path) or die "$path: $!";
  binmode $f;
  my $bitmapBytes = int(($total + 7) / 8);
  my $header = "H+" . pack("n", 4) . ("\0" x 36) . pack("NN", 4096, $total) . ("\0" x 64);
  # Allocation file fork data at 112: logical size, clump, total blocks, first extent.
  $header .= pack("NN", 0, $bitmapBytes) . pack("NN", 0, 9) . pack("NN", 1, 9) . ("\0" x 56);
  $header .= "\0" x (512 - length($header));
  seek($f, 1024, 0);
  print $f $header;
  my $bitmap = chr(0xFF) . chr(0xC0) . ("\0" x ($bitmapBytes - 2));
  $bitmap .= "\0" x (9 * 4096 - length($bitmap));
  seek($f, 4096, 0);
  print $f $bitmap;
  close($f) or die;
' "$img" "$total"
touch "$img.done"
