#!/bin/sh
# Times the two listings of mendora-cli analyse (the tree and --json) of the 150,000-file HFS
# Plus volume that make-catalog-media.sh writes against The Sleuth Kit's `fls -r` of the same
# partition in the same run, best of five alternating rounds, all from the page cache, with
# each listing's peak memory per catalog record.
# usage: listing-throughput.sh MENDORA_CLI WORKDIR
set -eu
cli=${1:?usage: listing-throughput.sh MENDORA_CLI WORKDIR}
work=${2:?usage: listing-throughput.sh MENDORA_CLI WORKDIR}
"$(dirname "$0")/make-catalog-media.sh" "$work"
img=$work/catalog-150k.iso
sector=$(mmls "$img" | awk '/Apple_HFS/ { print $3 + 0; exit }')
cat "$img" > /dev/null  # into the page cache
now() { date +%s.%N; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
# "SECONDS PEAK_KIB" of a command, its output thrown away.
timed() {
  t0=$(now)
  peak=$(/usr/bin/time -f '%M' "$@" 2>&1 > /dev/null | tail -n 1)
  t1=$(now)
  echo "$(echo "$t1 - $t0" | bc -l) $peak"
}
fls_s= text_s= json_s= text_peak=0 json_peak=0
for round in 1 2 3 4 5; do
  set -- $(timed fls -r -o "$sector" "$img")
  fls_s=$(best "$fls_s" "$1")
  set -- $(timed "$cli" analyse "$img" --partition '#0')
  text_s=$(best "$text_s" "$1")
  [ "$2" -gt "$text_peak" ] && text_peak=$2
  set -- $(timed "$cli" analyse "$img" --partition '#0' --json)
  json_s=$(best "$json_s" "$1")
  [ "$2" -gt "$json_peak" ] && json_peak=$2
done
records=$("$cli" analyse "$img" --partition '#0' 2> /dev/null | wc -l)
report() {
  echo "$1: ${2}s, $(echo "$fls_s / $2" | bc -l | cut -c1-5) x faster than fls -r," \
    "peak $(($3 / 1024)) MiB, $(($3 * 1024 / records)) bytes per record"
}
echo "fls -r: ${fls_s}s ($records records)"
report "analyse" "$text_s" "$text_peak"
report "analyse --json" "$json_s" "$json_peak"
