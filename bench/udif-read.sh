#!/bin/sh
# Times a sequential read of whole Apple disk images (UDIF) through the image reader
# (udif_read) against dmg2img converting the same file, both to /dev/null, in the same run,
# the image in the page cache: the best of three rounds each. The images are of one xorriso
# HFS Plus volume of text and random bytes, written by tests/fixtures/udif-write.py in 1 MiB
# chunks: zlib and bzip2 of 512 MiB, ADC of 64 MiB (the writer's ADC is slow), and raw.
# usage: udif-read.sh UDIF_READ WORKDIR
set -eu
reader=${1:?usage: udif-read.sh UDIF_READ WORKDIR}
work=${2:?usage: udif-read.sh UDIF_READ WORKDIR}/udif
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work"
make_volume() {  # NAME MIB
  img=$work/$1.img
  [ -f "$img.done" ] && return 0
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  third=$(( $2 / 3 ))
  head -c $(( third << 20 )) /dev/urandom > "$work/tree/noise.bin"
  seq 1 100000000 | head -c $(( third << 20 )) > "$work/tree/numbers.txt"
  awk -v n=$(( third << 20 )) 'BEGIN { for (i = 0; i < n; i += 48) printf "record %09d of the benchmark volume, text\n", i }' \
    | head -c $(( third << 20 )) > "$work/tree/records.txt"
  xorriso -as mkisofs -quiet -hfsplus -V UDIFBENCH -o "$img" "$work/tree" 2> /dev/null
  rm -rf "$work/tree"
  touch "$img.done"
}
make_volume big 500
make_volume small 60
write() {  # NAME VOLUME KINDS
  [ -f "$work/$1.dmg.done" ] && return 0
  python3 "$top/tests/fixtures/udif-write.py" "$work/$2.img" "$work/$1.dmg" --kinds "$3" --chunk 2048
  touch "$work/$1.dmg.done"
}
write zlib big zlib
write bzip2 big bzip2
write raw big raw
write adc small adc

now() { date +%s.%N; }
min() { echo "if ($1 < $2) $1 else $2" | bc -l; }
for pair in zlib:big bzip2:big adc:small raw:big; do
  name=${pair%%:*}
  dmg=$work/$name.dmg
  cat "$dmg" > /dev/null
  "$reader" "$dmg" | cmp -s - "$work/${pair#*:}.img" ||
    { echo "udif-read: $name: the reader's bytes differ from the volume" >&2; exit 1; }
  tool_s=1000000
  read_s=1000000
  for round in 1 2 3; do
    t0=$(now); dmg2img -s -i "$dmg" -o /dev/null > /dev/null; t1=$(now)
    tool_s=$(min "$tool_s" "$(echo "$t1 - $t0" | bc -l)")
    t0=$(now); "$reader" "$dmg" > /dev/null; t1=$(now)
    read_s=$(min "$read_s" "$(echo "$t1 - $t0" | bc -l)")
  done
  bytes=$(stat -c %s "$work/${pair#*:}.img")
  rate() { echo "$bytes / $1 / 1048576" | bc -l | cut -c1-7; }
  echo "$name: $bytes bytes; dmg2img ${tool_s}s, $(rate "$tool_s") MB/s; reader ${read_s}s, $(rate "$read_s") MB/s; ratio to dmg2img $(echo "$tool_s / $read_s" | bc -l | cut -c1-5)"
done
