#!/bin/sh
# Reads the whole disk of a 256 MiB image in each container format sequentially through the
# sector reader (image_read, 2 MiB reads), next to the format's own conversion tool on the same
# file in the same run: qemu-img convert -O raw for VMDK, VHD, VHDX and qcow2, ewfexport for EWF,
# cat for the pieces of a split image. Both write the raw disk to a file in WORKDIR; every file
# is read from the page cache; best of three alternating rounds. Goal: at least 0.8 × the
# tool's rate.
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
tool() {  # FILE
  case $1 in
    *.E01) ewfexport -u -q -f raw -t tool-out "$1" ;;
    *.001) cat disk.0* > tool-out.raw ;;
    *) qemu-img convert -q -O raw "$1" tool-out.raw ;;
  esac
}
ours() { "$reader" "$1" ours-out.raw; }

printf '%-18s %10s %10s %8s\n' image "ours MiB/s" "tool MiB/s" ratio
for file in sparse.vmdk stream.vmdk fixed.vhd dynamic.vhd disk.vhdx disk.qcow2 compressed.qcow2 disk.E01 compressed.E01 disk.001; do
  cat "$file" disk.* > /dev/null 2>&1 || true  # into the page cache
  best_ours= best_tool=
  for round in 1 2 3; do
    rm -f ours-out.raw tool-out.raw
    best_tool=$(min "$best_tool" "$(seconds tool "$file")")
    rm -f ours-out.raw tool-out.raw
    best_ours=$(min "$best_ours" "$(seconds ours "$file")")
  done
  cmp -s ours-out.raw "$raw" || { echo "$file: the disk read differs from the raw image" >&2; exit 1; }
  rm -f ours-out.raw tool-out.raw
  mb=256
  printf '%-18s %10.1f %10.1f %8.2f\n' "$file" "$(echo "$mb / $best_ours" | bc -l)" \
    "$(echo "$mb / $best_tool" | bc -l)" "$(echo "$best_tool / $best_ours" | bc -l)"
done
