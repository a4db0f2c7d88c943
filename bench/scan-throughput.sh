#!/bin/sh
# Times mendora-cli quick-scan and deep-scan over a 2 GiB image against `cat IMAGE > /dev/null`
# in the same run, all from the page cache, with each scan's peak memory.
# usage: scan-throughput.sh MENDORA_CLI WORKDIR
set -eu
cli=${1:?usage: scan-throughput.sh MENDORA_CLI WORKDIR}
work=${2:?usage: scan-throughput.sh MENDORA_CLI WORKDIR}
mkdir -p "$work"
img=$work/scan-2g.img
if [ ! -f "$img" ] || [ "$(stat -c %s "$img")" -ne 2147483648 ]; then
  # Random bytes with an HFS Plus volume at the start whose header claims the whole image
  # (2 GiB in 2,048-byte blocks), so both scans find something and the deep scan reads it all.
  head -c 2147483648 /dev/urandom > "$img"
  tree=$work/tree
  rm -rf "$tree"; mkdir -p "$tree"
  i=0; while [ $i -lt 100 ]; do printf 'f %d\n' $i > "$tree/file $i"; i=$((i + 1)); done
  xorriso -as mkisofs -quiet -hfsplus -V BENCH -o "$work/v.iso" "$tree" 2> /dev/null
  start=$(mmls "$work/v.iso" | awk '/Apple_HFS/ { print $3 + 0; exit }')
  dd if="$work/v.iso" of="$img" bs=512 skip="$start" conv=notrunc status=none
  blocks=$((2147483648 / 2048))
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((blocks >> 24 & 255)) $((blocks >> 16 & 255)) $((blocks >> 8 & 255)) $((blocks & 255)))" |
    dd of="$img" bs=1 seek=$((1024 + 44)) conv=notrunc status=none
fi
cat "$img" > /dev/null  # into the page cache
now() { date +%s.%N; }
t0=$(now); cat "$img" > /dev/null; t1=$(now)
cat_s=$(echo "$t1 - $t0" | bc -l)
# "SECONDS PEAK_KIB" of a command.
timed() { /usr/bin/time -f '%e %M' "$@" 2>&1 > /dev/null | tail -n 1; }
quick=$(timed "$cli" quick-scan "$img")
deep=$(timed "$cli" deep-scan "$img" --partition '#0')
report() {
  set -- $2 "$1"
  echo "$3: ${1}s, ratio to cat $(echo "$cat_s / $1" | bc -l | cut -c1-5), peak $(($2 / 1024)) MiB"
}
echo "cat: ${cat_s}s"
report quick-scan "$quick"
report deep-scan "$deep"
