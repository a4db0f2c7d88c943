#!/bin/sh
# Times mendora-cli carve --types all --out DIR over a 1 GiB image packed with real files
# (forensics-samples-files, one after another at sector offsets, repeated) against `cp -r` of
# the folder it wrote, in the same run, both from the page cache into the same file system,
# best of three alternating rounds. Both write the same bytes, so the ratio of the times is
# the ratio of the rates.
# usage: carve-out-throughput.sh MENDORA_CLI WORKDIR
set -eu
cli=${1:?usage: carve-out-throughput.sh MENDORA_CLI WORKDIR}
work=${2:?usage: carve-out-throughput.sh MENDORA_CLI WORKDIR}/carve-out
mkdir -p "$work"
img=$work/packed-1g.img
samples=/usr/share/forensics-samples/original-files
[ -d "$samples" ] || { echo "carve-out-throughput: forensics-samples-files is missing" >&2; exit 1; }
if [ ! -f "$img.done" ]; then
  rm -f "$img"
  size=0
  while [ "$size" -lt 1073741824 ]; do
    for f in $(find "$samples" -type f \( -iname '*.jpg' -o -name '*.png' -o -name '*.wav' -o -name '*.avi' -o -name '*.mp4' \) | sort); do
      cat "$f" >> "$img"
      size=$(stat -c %s "$img")
      pad=$(( (512 - size % 512) % 512 ))
      [ "$pad" -eq 0 ] || head -c "$pad" /dev/zero >> "$img"
      size=$((size + pad))
      [ "$size" -lt 1073741824 ] || break
    done
  done
  touch "$img.done"
fi
cat "$img" > /dev/null
now() { date +%s.%N; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }
carve_s= cp_s=
for round in 1 2 3; do
  rm -rf "$work/carved" "$work/copied"
  mkdir "$work/carved"
  sync
  t0=$(now); "$cli" carve "$img" --types all --out "$work/carved" > /dev/null 2>&1; t1=$(now)
  carve_s=$(best "$carve_s" "$(echo "$t1 - $t0" | bc -l)")
  sync
  t0=$(now); cp -r "$work/carved" "$work/copied"; t1=$(now)
  cp_s=$(best "$cp_s" "$(echo "$t1 - $t0" | bc -l)")
done
bytes=$(du -sb "$work/carved" | cut -f1)
files=$(find "$work/carved" -type f | wc -l)
rm -rf "$work/carved" "$work/copied"
echo "carved: $files files, $bytes bytes"
echo "cp -r of the carved folder: ${cp_s}s"
echo "carve --types all --out: ${carve_s}s, rate ratio to cp $(echo "$cp_s / $carve_s" | bc -l | cut -c1-5)"
