#!/bin/sh
# Times mendora-cli recover of a 1 GiB set of files from an xorriso HFS Plus image against
# `cp -r` of the same files from the tree the image was made of, in the same run, both read
# from the page cache and written to the same folder.
# usage: recover-throughput.sh MENDORA_CLI WORKDIR
set -eu
cli=${1:?usage: recover-throughput.sh MENDORA_CLI WORKDIR}
work=${2:?usage: recover-throughput.sh MENDORA_CLI WORKDIR}/recover
mkdir -p "$work"
tree=$work/tree
img=$work/files-1g.iso
if [ ! -f "$img.done" ]; then
  rm -rf "$tree" "$img"
  # 8 files of 64 MiB and 256 of 2 MiB in 8 folders: 1 GiB.
  mkdir -p "$tree/large"
  i=0
  while [ $i -lt 8 ]; do head -c 67108864 /dev/urandom > "$tree/large/f$i.bin"; i=$((i + 1)); done
  i=0
  while [ $i -lt 256 ]; do
    d=$tree/small/d$((i % 8))
    mkdir -p "$d"
    head -c 2097152 /dev/urandom > "$d/f$i.dat"
    i=$((i + 1))
  done
  xorriso -as mkisofs -quiet -hfsplus -V RECOVERBENCH -o "$img" "$tree" 2> /dev/null
  touch "$img.done"
fi
bytes=$(du -sb "$tree" | cut -f1)
cat "$img" > /dev/null
find "$tree" -type f -exec cat {} + > /dev/null
now() { date +%s.%N; }
out=$work/out
rate() { echo "$bytes / $1 / 1048576" | bc -l | cut -c1-7; }

min() { echo "if ($1 < $2) $1 else $2" | bc -l; }
# Three rounds in turn, the best time of each kept: writeback of a round's files disturbs the
# next one's timing.
cp_s=1000000
rec_s=1000000
for round in 1 2 3; do
  rm -rf "$out"; mkdir -p "$out"; sync
  t0=$(now); cp -r "$tree" "$out/tree"; t1=$(now)
  cp_s=$(min "$cp_s" "$(echo "$t1 - $t0" | bc -l)")
  rm -rf "$out"; mkdir -p "$out"; sync
  t0=$(now); "$cli" recover "$img" --partition Partition0 --out "$out" --all > /dev/null 2>&1; t1=$(now)
  rec_s=$(min "$rec_s" "$(echo "$t1 - $t0" | bc -l)")
  got=$(du -sb "$out" | cut -f1)
done
# A plain read and write of the image's bytes in 2 MiB pieces, for scale.
rm -rf "$out"; mkdir -p "$out"; sync
t0=$(now); dd if="$img" of="$out/plain" bs=2M status=none; t1=$(now)
dd_s=$(echo "$t1 - $t0" | bc -l)
rm -rf "$out"
echo "dd bs=2M of the image: $(stat -c %s "$img") bytes in ${dd_s}s"
echo "cp -r: $bytes bytes in ${cp_s}s, $(rate "$cp_s") MB/s"
echo "recover: ${got} bytes (with folders) in ${rec_s}s, $(rate "$rec_s") MB/s, ratio to cp -r $(echo "$cp_s / $rec_s" | bc -l | cut -c1-5)"
