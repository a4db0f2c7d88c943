#!/bin/sh
# Makes the benchmark media in OUTDIR with real tools: a sparse 40 GiB disk image with a GPT
# of 128 partitions, every other one holding a real file system.
set -eu
out=${1:?usage: make-bench-media.sh OUTDIR}
PATH=/usr/local/sbin:/usr/sbin:/sbin:$PATH
mkdir -p "$out"
img="$out/many-partitions.img"
[ -f "$img.done" ] && exit 0
rm -f "$img" "$out"/bench-*.fs
truncate -s 40G "$img"
args=""
i=1
while [ $i -le 128 ]; do
  args="$args -n $i:0:+300M"
  i=$((i + 1))
done
# shellcheck disable=SC2086
sgdisk -o $args "$img" >/dev/null
truncate -s 64M "$out/bench-ext4.fs"
mkfs.ext4 -q -F -L benchext4 "$out/bench-ext4.fs"
truncate -s 64M "$out/bench-fat.fs"
mkfs.fat -F 32 -n BENCHFAT "$out/bench-fat.fs" >/dev/null
sgdisk -p "$img" | awk '/^ +[0-9]+ / {print $1, $2}' | while read -r n first; do
  case $((n % 4)) in
    1) dd if="$out/bench-ext4.fs" of="$img" bs=512 seek="$first" conv=notrunc,sparse status=none ;;
    3) dd if="$out/bench-fat.fs" of="$img" bs=512 seek="$first" conv=notrunc,sparse status=none ;;
  esac
done
rm -f "$out"/bench-*.fs
touch "$img.done"
