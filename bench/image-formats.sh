#!/bin/sh
# Reads the whole disk of a 256 MiB image in each container format sequentially through the
# sector reader (image_read, 2 MiB reads), next to the format's own conversion tool on the same
# file in the same run: qemu-img convert to raw for VMDK, VHD, VHDX and qcow2, ewfexport to raw
# for EWF, cat for the pieces of a split image. Both send the raw disk to /dev/null (qemu-img,
# which cannot write a device file, to its null block driver); every file is read from the page
# cache; best of three alternating rounds. What the reader delivers is compared with the raw
# image once. Goal: at least 0.8 × the tool's rate.
# usage: image-formats.sh IMAGE_READ WORKDIR
set -eu
reader=${1:?usage: image-formats.sh IMAGE_READ WORKDIR}
reader=$(cd "$(dirname "$reader")" && pwd)/$(basename "$reader")
work=${2:?usage: image-formats.sh IMAGE_READ WORKDIR}/image-formats
mkdir -p "$work"
cd "$work"
raw=disk.img
if [ ! -f "$raw" ] || [ "$(stat -c %s "$raw")" -ne 268435456 ]; then
  # 112 MiB of random bytes, 112 MiB of text (compresses to about three quarters), 32 MiB of
  # zeros: what a used disk holds, for the compressed formats too.
  rm -f ./*.vmdk ./*.vhd ./*.vhdx ./*.qcow2 ./*.E0* ./disk.0*
  head -c 117440512 /dev/urandom > "$raw"
  head -c 88080384 /dev/urandom | base64 -w 76 | head -c 117440512 >> "$raw"
  head -c 33554432 /dev/zero >> "$raw"
  q() { qemu-img convert -q -f raw -O "$@"; }
  q vmdk -o subformat=monolithicSparse "$raw" sparse.vmdk
  q vmdk -o subformat=streamOptimized "$raw" stream.vmdk
  q vpc -o subformat=fixed,force_size=on "$raw" fixed.vhd
  q vpc -o subformat=dynamic,force_size=on "$raw" dynamic.vhd
  q vhdx "$raw" disk.vhdx
  q qcow2 "$raw" disk.qcow2
  q qcow2 -c "$raw" compressed.qcow2
  ewfacquire -u -q -t disk "$raw" < /dev/null > /dev/null
  ewfacquire -u -q -c fast -t compressed "$raw" < /dev/null > /dev/null
  split -b 67108864 --numeric-suffixes=1 -a 3 "$raw" disk.
fi

now() { date +%s.%N; }
# Seconds of one run of a command.
seconds() {
  t0=$(now)
  "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  t1=$(now)
  echo "$t1 - $t0" | bc -l
}
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" -eq 1 ]; then echo "$2"; else echo "$1"; fi; }
# The format named, as a fixed VHD's content does not tell qemu-img what it is.
qemu_null() { qemu-img convert -n -f "$1" --target-image-opts "$2" driver=raw,file.driver=null-co,file.size=268435456; }
tool() {  # FILE
  case $1 in
    *.E01) ewfexport -u -q -f raw -t - "$1" > /dev/null ;;
    *.001) cat disk.0* > /dev/null ;;
    *.vmdk) qemu_null vmdk "$1" ;;
    *.vhd) qemu_null vpc "$1" ;;
    *.vhdx) qemu_null vhdx "$1" ;;
    *.qcow2) qemu_null qcow2 "$1" ;;
  esac
}
ours() { "$reader" "$1" /dev/null; }

printf '%-18s %10s %10s %8s\n' image "ours MiB/s" "tool MiB/s" ratio
for file in sparse.vmdk stream.vmdk fixed.vhd dynamic.vhd disk.vhdx disk.qcow2 compressed.qcow2 disk.E01 compressed.E01 disk.001; do
  cat "$file" disk.* > /dev/null 2>&1 || true  # into the page cache
  "$reader" "$file" read.raw > /dev/null
  cmp -s read.raw "$raw" || { echo "$file: the disk read differs from the raw image" >&2; exit 1; }
  rm -f read.raw
  best_ours= best_tool=
  for round in 1 2 3; do
    best_tool=$(min "$best_tool" "$(seconds tool "$file")")
    best_ours=$(min "$best_ours" "$(seconds ours "$file")")
  done
  mb=256
  printf '%-18s %10.1f %10.1f %8.2f\n' "$file" "$(echo "$mb / $best_ours" | bc -l)" \
    "$(echo "$mb / $best_tool" | bc -l)" "$(echo "$best_tool / $best_ours" | bc -l)"
done
