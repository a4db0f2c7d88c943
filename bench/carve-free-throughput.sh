#!/bin/sh
# Times mendora-cli carve --types all --free-only over the free-space media (1 GiB free in one
# run, and every other block of a 1 GiB volume free) against the whole volume's carve and
# `cat IMAGE > /dev/null` in the same run, all from the page cache, best of three rounds.
# usage: carve-free-throughput.sh MENDORA_CLI WORKDIR
set -eu
cli=${1:?usage: carve-free-throughput.sh MENDORA_CLI WORKDIR}
work=${2:?usage: carve-free-throughput.sh MENDORA_CLI WORKDIR}
"$(dirname "$0")/make-free-space-media.sh" "$work"
now() { date +%s.%N; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
for img in "$work/free-space.img" "$work/free-space-fragmented.img"; do
  cat_s= whole_s= free_s=
  for round in 1 2 3; do
    t0=$(now); cat "$img" > /dev/null; t1=$(now)
    cat_s=$(best "$cat_s" "$(echo "$t1 - $t0" | bc -l)")
    t0=$(now); "$cli" carve "$img" --types all > /dev/null 2>&1; t1=$(now)
    whole_s=$(best "$whole_s" "$(echo "$t1 - $t0" | bc -l)")
    t0=$(now); "$cli" carve "$img" --types all --free-only > /dev/null 2>&1; t1=$(now)
    free_s=$(best "$free_s" "$(echo "$t1 - $t0" | bc -l)")
  done
  echo "$(basename "$img"): cat ${cat_s}s, carve ${whole_s}s, carve --free-only ${free_s}s"
done
