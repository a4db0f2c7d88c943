#!/bin/sh
# Makes OUTDIR/catalog-150k.iso: an HFS Plus volume written by xorriso over a generated tree
# of 300 folders holding 500 files each (150,000 files), every tenth file a few bytes long.
set -eu
out=${1:?usage: make-catalog-media.sh OUTDIR}
mkdir -p "$out"
img="$out/catalog-150k.iso"
[ -f "$img.done" ] && exit 0
tree="$out/catalog-tree"
rm -rf "$tree" "$img"
mkdir -p "$tree"
python3 - "$tree" <<'PY'
import os, sys
top = sys.argv[1]
for d in range(300):
    folder = os.path.join(top, "group-%03d" % d, "files")
    os.makedirs(folder)
    for f in range(500):
        with open(os.path.join(folder, "file-%06d.txt" % (d * 500 + f)), "wb") as out:
            if f % 10 == 0:
                out.write(b"content %d\n" % f)
PY
xorriso -as mkisofs -quiet -hfsplus -V CATALOG -o "$img" "$tree" 2>/dev/null
rm -rf "$tree"
touch "$img.done"
