#!/bin/sh
# Runs a fixed list of mendora-cli commands with two builds over the generated fixtures and
# compares, command by command, what each printed on stdout and stderr and its exit status,
# byte for byte, and the files the commands wrote (by sha256; scan-information files, whose
# body key is drawn at random, by what a later command of the list reads back from them).
#
#   tests/cli/compare-outputs.sh OLD_CLI NEW_CLI FIXTURES [WORKDIR]
#
# OLD_CLI and NEW_CLI are two mendora-cli binaries (a build of main and one of a branch, say),
# FIXTURES the folder `ctest -R fixtures.generate` filled (BUILD/fixtures). Every command runs
# in WORKDIR/run (default: a new folder under /tmp) with stdin from /dev/null and stderr not a
# terminal (so no progress line), one build after the other, so both see the same paths.
# Stderr carries no clock time; lines that would are filtered by the sed script in `clean`.
# Exit status 0 when both builds agree everywhere, 1 with the differences, 2 on a usage error.
#
# The list covers every subcommand: partitions (maps, --partition, --region, --scan-info,
# --lv, --raid-grid), analyse (text, JSON, --no-slack, classic, wrapped, fragmented and
# file-type volumes, refusals), cat (by ID, path and version, folders, carved files, misses),
# recover (--all, --cnid, --path, --deleted-only, --json, carved files, refusals), free-space
# (packed, --keep-offsets, refusals), quick-scan, deep-scan and carve (whole medium, one
# partition, --json, --save, --types, refusals), raid-grid, office-rename --dry-run, devices
# and usage errors. Scans stopped by a signal are left to the tests: where a signal lands is
# a matter of timing.
set -eu

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
fixtures=$(realpath "$3")
work=${4:-$(mktemp -d /tmp/mendora-compare.XXXXXX)}
mkdir -p "$work"
work=$(realpath "$work")

# One command a line, arguments as a shell reads them; @F is the fixtures folder, @W the
# folder the commands run in. Lines starting with # are skipped.
commands() {
  cat <<'EOF'
partitions @F/cli-mbr.img
partitions --json @F/cli-mbr.img @F/maps-gpt.img @F/maps-apple.img @F/maps-hybrid.img
partitions @F/hfs/hfsplus.iso @F/hfs/classic.img @F/hfs/hybrid-cd.iso @F/scan/lost.img
partitions --partition '#1' @F/cli-mbr.img
partitions --partition no-such @F/cli-mbr.img
partitions @F/no-such.img
partitions --json @F/hfs/hfsplus.iso --region 65536,3033088 --region 1MB,2048Sectors
partitions @F/hfs/hfsplus.iso --region 1,0
analyse --json @F/hfs/hfsplus.iso --region 65536,3033088 --partition '#1'
quick-scan @F/scan/lost.img --region 2095616,1MB
partitions --json --lv @F/hfs/hfsplus.iso:0:1M --lv @F/hfs/classic.img:0:4M
partitions --raid-grid --raid-type 0 --raid-layout 0 --block-size 64K --member @F/hfs/hfsplus.iso @F/hfs/classic.img
analyse --partition '#0' @F/hfs/hfsplus.iso
analyse --json --partition '#0' @F/hfs/hfsplus.iso
analyse --no-slack --partition '#0' @F/hfs/classic.img
analyse --json --partition '#0' @F/hfs/classic-2048.iso
analyse --partition '#0' @F/hfs/hybrid-cd.iso
analyse --partition '#1' @F/hfs/hybrid-cd.iso
analyse --json --partition '#0' @F/hfs/fragmented.img
analyse --partition '#0' @F/filesystems/fat32.img
analyse --partition '#0' --lv @F/hfs/hfsplus.iso:0:3405824
analyse --partition Partition9 @F/hfs/hfsplus.iso
analyse @F/hfs/hfsplus.iso
cat --partition '#0' --cnid 17 @F/hfs/hfsplus.iso
cat --partition '#0' --path Root/Docs/a.txt @F/hfs/hfsplus.iso
cat --partition '#0' --cnid 25 @F/hfs/hfsplus.iso
cat --partition '#0' --cnid 17 --version 1 @F/hfs/hfsplus.iso
cat --partition '#0' --path Root/Docs/none @F/hfs/hfsplus.iso
cat --partition '#0' --cnid 16 @F/hfs/hfsplus.iso
cat --partition '#0' --path Root/Docs @F/hfs/hfsplus.iso
cat --partition '#0' --cnid 19 @F/hfs/classic.img
cat --partition '#0' --cnid 205 @F/hfs/fragmented.img
cat --partition '#0' --cnid 2 @F/filesystems/fat32.img
recover --partition '#0' --all --out @W/all @F/hfs/hfsplus.iso
recover --partition '#0' --all --out @W/all @F/hfs/hfsplus.iso
recover --json --partition '#0' --cnid 17 --cnid 99999 --path Root/Docs/a.txt --path Root/none --out @W/some @F/hfs/hfsplus.iso
recover --partition '#0' --deleted-only --out @W/deleted @F/hfs/classic.img
recover --json --partition '#0' --path Root/Docs --out @W/classic @F/hfs/classic.img
recover --partition '#0' --all --out @W/missing-folder @F/hfs/hfsplus.iso
recover --partition '#0' --out @W/all @F/hfs/hfsplus.iso
recover --partition '#0' --all --out @W/all @F/filesystems/fat32.img
free-space --partition '#0' --out @W/free @F/freespace/free-deleted.iso
free-space --partition '#0' --out @W/free @F/freespace/free-deleted.iso
free-space --partition '#0' --keep-offsets --force --out @W/free @F/freespace/free-deleted.iso
free-space --partition '#0' --out @W/free-empty @F/freespace/free.iso
free-space --partition '#0' --out @W/free-classic @F/hfs/classic.img
quick-scan @F/scan/lost.img
quick-scan --json @F/scan/noprimary.img
quick-scan @F/scan/lost-classic.img
quick-scan @F/scan/noprimary-4k.img
quick-scan @F/scan/noprimary-2048.iso
quick-scan --partition '#0' @F/scan/lost.img
quick-scan --save @W/q.mndscn @F/scan/noprimary.img
quick-scan --save @W/q.mndscn @F/scan/noprimary.img
quick-scan --force --save @W/q.mndscn @F/scan/noprimary.img
partitions --json --scan-info @W/q.mndscn @F/scan/noprimary.img
analyse --json --scan-info @W/q.mndscn --partition Partition1 @F/scan/noprimary.img
quick-scan --lv @F/scan/lost.img:0:6292992
deep-scan --partition '#0' @F/scan/mapped.iso
deep-scan --json --partition '#0' @F/scan/nocatalog.iso
deep-scan --partition '#0' --types all @F/scan/mapped.iso
deep-scan --partition '#0' --save @W/d.mndscn @F/scan/nocatalog.iso
analyse --json --scan-info @W/d.mndscn --partition Partition1 @F/scan/nocatalog.iso
deep-scan --partition '#0' @F/hfs/classic.img
deep-scan --partition '#0' @F/filesystems/fat32.img
deep-scan --partition '#0' --types JPG,NOPE @F/scan/mapped.iso
deep-scan @F/scan/mapped.iso
carve --types all @F/carve/carve.img
carve --json --types JPG,PNG,WAV @F/carve/carve.img
carve --types all --partition '#0' @F/carve/carve.img
carve --types all --save @W/c.mndscn @F/carve/carve.img
analyse --scan-info @W/c.mndscn --partition Partition1 @F/carve/carve.img
analyse --json --scan-info @W/c.mndscn --partition Partition1 @F/carve/carve.img
cat --scan-info @W/c.mndscn --partition Partition1 --path Root/JPG0/0.JPG @F/carve/carve.img
cat --scan-info @W/c.mndscn --partition Partition1 --cnid 3 @F/carve/carve.img
cat --scan-info @W/c.mndscn --partition Partition1 --path Root/JPG0 @F/carve/carve.img
recover --json --scan-info @W/c.mndscn --partition Partition1 --all --out @W/carved @F/carve/carve.img
recover --scan-info @W/c.mndscn --partition Partition1 --cnid 3 --out @W/carved @F/carve/carve.img
partitions --scan-info @F/cli-mbr.img @F/cli-mbr.img
carve --types NOPE @F/carve/carve.img
raid-grid --members 3 --raid-type 2 --raid-layout 0
raid-grid --json --members 4 --raid-type 4 --raid-layout 1 --delay 2
office-rename --dry-run @F/carve/files
devices --json
analyse
EOF
}

# Stderr lines that carry a clock time would be filtered here.
clean() { cat; }

run_all() {
  cli=$1
  dest=$2
  rm -rf "$work/run" "$dest"
  mkdir -p "$work/run" "$work/run/all" "$work/run/some" "$work/run/deleted" "$work/run/classic" \
    "$work/run/carved" "$dest"
  n=0
  commands | while IFS= read -r line; do
    case $line in '' | '#'*) continue ;; esac
    n=$((n + 1))
    args=$(printf '%s\n' "$line" | sed "s|@F|$fixtures|g; s|@W|$work/run|g")
    printf '%s\n' "$line" >"$dest/$n.command"
    status=0
    (cd "$work/run" && eval "exec \"\$cli\" $args" </dev/null >"$dest/$n.stdout" 2>"$dest/$n.stderr.raw") ||
      status=$?
    echo "$status" >"$dest/$n.status"
    clean <"$dest/$n.stderr.raw" >"$dest/$n.stderr"
    rm "$dest/$n.stderr.raw"
  done
  # What the commands wrote: every file by its content, scan information by name only.
  (cd "$work/run" && find . -type f | LC_ALL=C sort | while IFS= read -r f; do
    case $f in
      *.mndscn) echo "$f" ;;
      *) sha256sum "$f" ;;
    esac
  done) >"$dest/files"
}

run_all "$old" "$work/old"
run_all "$new" "$work/new"
count=$(ls "$work/old" | grep -c '\.command$')
if diff -r "$work/old" "$work/new"; then
  echo "compare-outputs: $count commands, the same stdout, stderr, exit status and files ($work)"
  exit 0
fi
echo "compare-outputs: the builds differ (outputs kept in $work/old and $work/new)" >&2
exit 1
