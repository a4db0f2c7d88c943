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
  # Random bytes with an HFS Plus volume near the end, so both scans find something.
  head -c 2147483648 /dev/urandom > "$img"
  tree=$work/tree
  rm -rf "$tree"; mkdir -p "$tree"
  i=0; while [ $i -lt 100 ]; do printf 'f %d\n' $i > "$tree/file $i"; i=$((i + 1)); done
  xorriso -as mkisofs -quiet -hfsplus -V BENCH -o "$work/v.iso" "$tree" 2> /dev/null
  dd if="$work/v.iso" of="$img" bs=1M seek=2000 conv=notrunc status=none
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
