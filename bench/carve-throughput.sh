#!/bin/sh
# Times mendora-cli carve with every type over a 2 GiB image against `cat IMAGE > /dev/null` in
# the same run, both from the page cache, with carve's peak memory.
# usage: carve-throughput.sh MENDORA_CLI WORKDIR
set -eu
cli=${1:?usage: carve-throughput.sh MENDORA_CLI WORKDIR}
work=${2:?usage: carve-throughput.sh MENDORA_CLI WORKDIR}
mkdir -p "$work"
img=$work/carve-2g.img
samples=/usr/share/forensics-samples/original-files
if [ ! -f "$img" ] || [ "$(stat -c %s "$img")" -ne 2147483648 ]; then
  # Random bytes with real files every 64 MiB, so the scan finds something all the way.
  head -c 2147483648 /dev/urandom > "$img"
  if [ -d "$samples" ]; then
    i=0
    for f in $(find "$samples" -type f | sort); do
      dd if="$f" of="$img" bs=1M seek=$((i * 64 + 1)) conv=notrunc status=none
      i=$(( (i + 1) % 31 ))
    done
  fi
fi
# Best of three alternating runs each, so neither side pays for pages another process evicted.
now() { date +%s.%N; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
cat_s= carve_s= peak=0
for round in 1 2 3; do
  t0=$(now); cat "$img" > /dev/null; t1=$(now)
  cat_s=$(best "$cat_s" "$(echo "$t1 - $t0" | bc -l)")
  set -- $( /usr/bin/time -f '%e %M' "$cli" carve "$img" --types all 2>&1 > /dev/null | tail -n 1 )
  carve_s=$(best "$carve_s" "$1")
  [ "$2" -gt "$peak" ] && peak=$2
done
echo "cat: ${cat_s}s"
echo "carve --types all: ${carve_s}s, ratio to cat $(echo "$cat_s / $carve_s" | bc -l | cut -c1-5), peak $((peak / 1024)) MiB"
