#!/bin/sh
# Makes the free-space benchmark media in OUTDIR: HFS Plus volumes of 4 KiB blocks holding
# random bytes; block 0 carries the volume header, blocks 1 to 9 the allocation bitmap.
#   free-space.img             blocks 10 to 262,153 (1 GiB) are free
#   free-space-fragmented.img  every other block from 10 on is free (131,072 runs of one block)
set -eu
out=${1:?usage: make-free-space-media.sh OUTDIR}
mkdir -p "$out"
total=262154
for kind in contiguous fragmented; do
  case $kind in
    contiguous) img="$out/free-space.img" free=0 ;;
    fragmented) img="$out/free-space-fragmented.img" free=170 ;;  # 0xAA: 1 0 1 0 ...
  esac
  [ -f "$img.done" ] && continue
  rm -f "$img"
  head -c $((total * 4096)) /dev/urandom > "$img"
  perl -e '
    my ($path, $total, $free) = @ARGV;
    open(my $f, "+<", $path) or die "$path: $!";
    binmode $f;
    my $bitmapBytes = int(($total + 7) / 8);
    my $header = "H+" . pack("n", 4) . ("\0" x 36) . pack("NN", 4096, $total) . ("\0" x 64);
    # Allocation file fork data at 112: logical size, clump, total blocks, first extent.
    $header .= pack("NN", 0, $bitmapBytes) . pack("NN", 0, 9) . pack("NN", 1, 9) . ("\0" x 56);
    $header .= "\0" x (512 - length($header));
    seek($f, 1024, 0);
    print $f $header;
    my $bitmap = chr(0xFF) . chr(0xC0) . (chr($free) x ($bitmapBytes - 2));
    $bitmap .= "\0" x (9 * 4096 - length($bitmap));
    seek($f, 4096, 0);
    print $f $bitmap;
    close($f) or die;
  ' "$img" "$total" "$free"
  touch "$img.done"
done
