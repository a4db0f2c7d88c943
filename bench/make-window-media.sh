#!/bin/sh
# Makes OUTDIR/folder-10k.iso: an HFS Plus volume written by xorriso with one folder of 10,000
# files of a dozen kinds by name (every tenth a few bytes long) beside a small folder.
set -eu
out=${1:?usage: make-window-media.sh OUTDIR}
mkdir -p "$out"
img="$out/folder-10k.iso"
[ -f "$img.done" ] && exit 0
tree="$out/folder-10k-tree"
rm -rf "$tree" "$img"
mkdir -p "$tree"
python3 - "$tree" <<'PY'
import os, sys
top = sys.argv[1]
kinds = ["txt", "jpg", "png", "pdf", "doc", "xls", "mp3", "mov", "zip", "html", "c", "dat"]
many = os.path.join(top, "many")
os.makedirs(many)
for f in range(10000):
    with open(os.path.join(many, "entry-%05d.%s" % (f, kinds[f % len(kinds)])), "wb") as out:
        if f % 10 == 0:
            out.write(b"content %d\n" % f)
os.makedirs(os.path.join(top, "few"))
for f in range(10):
    open(os.path.join(top, "few", "note-%d.txt" % f), "wb").close()
PY
xorriso -as mkisofs -quiet -hfsplus -V WINDOW -o "$img" "$tree" 2>/dev/null
rm -rf "$tree"
touch "$img.done"
