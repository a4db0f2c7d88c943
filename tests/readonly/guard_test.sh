#!/bin/sh
# Runs each operation of guard_probe on a scratch medium under the guard and checks that the
# guard reports exactly the writing ones, and that the medium's bytes never change.
# usage: guard_test.sh GUARD PROBE WORKDIR
set -eu
guard=$1 probe=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
medium=$work/medium.img
head -c 65536 /dev/urandom > "$medium"
cp "$medium" "$work/original.img"

# operation, then what the report line says after "readonly-guard: ", or "-" when the guard
# must let the operation pass
cases="
open-rdwr            open:
open-wronly          open:
open-trunc           open:
open64               open64:
openat               openat:
openat64             openat64:
creat                creat:
fopen-w              fopen:
fopen-a              fopen:
fopen-r+             fopen:
truncate             truncate:
write                write:
pwrite               pwrite:
pwrite64             pwrite64:
writev               writev:
pwritev              pwritev:
ftruncate            ftruncate:
fallocate            fallocate:
sendfile             sendfile:
mmap-shared-write    mmap:
ioctl-blkdiscard     ioctl: BLKDISCARD
ioctl-blkzeroout     ioctl: BLKZEROOUT
ioctl-blksecdiscard  ioctl: BLKSECDISCARD
sg-write10           ioctl: SG_IO command
sg-ata-write         ioctl: SG_IO command
read                 -
fopen-r              -
mmap-private-write   -
sg-inquiry           -
sg-ata-identify      -
"

failed=0
echo "$cases" | while read -r operation expected; do
  [ -n "$operation" ] || continue
  report=$work/report.$operation
  MENDORA_GUARD_MEDIA=$medium MENDORA_GUARD_REPORT=$report LD_PRELOAD=$guard \
    "$probe" "$operation" "$medium" 2> /dev/null
  if [ ! -f "$report" ]; then
    echo "FAIL: $operation: the guard did not load" >&2
    exit 1
  fi
  if [ "$expected" = "-" ]; then
    if [ -s "$report" ]; then echo "FAIL: $operation was refused: $(cat "$report")" >&2; exit 1; fi
  elif ! grep -q -F -- "readonly-guard: $expected" "$report"; then
    echo "FAIL: $operation not reported as $expected: $(cat "$report")" >&2
    exit 1
  fi
  echo "ok: $operation"
done || failed=1
cmp -s "$medium" "$work/original.img" || { echo "FAIL: the medium changed" >&2; failed=1; }
[ "$failed" -eq 0 ]
