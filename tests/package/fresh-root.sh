#!/bin/sh
# The Debian package on a fresh Debian 12 root (debootstrap, minbase): apt-get installs it with
# its dependencies, man shows the manual page as mendora-cli's --help texts read, the programs
# find every library and their data files, mendora-cli --version and partitions on a test
# image work, and apt-get remove --purge leaves none of its files behind. Needs root and the
# network (or a mirror); takes a few minutes, so it is not part of the suite.
#   fresh-root.sh DEB IMAGE     IMAGE: a disk image with a partition table, such as
#                               build/fixtures/maps-apple.img
# MENDORA_DEBIAN_MIRROR names another mirror; MENDORA_KEEP_ROOT=1 keeps the root for a look.
set -eu
deb=$(realpath "$1")
image=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
mirror=${MENDORA_DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "fresh-root: run as root (debootstrap, chroot, mount)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "fresh-root: needs debootstrap" >&2; exit 1; }

root=$(mktemp -d /var/tmp/mendora-root.XXXXXX)
work=$(mktemp -d)
cleanup() {
  for m in "$root/dev" "$root/proc"; do
    if mountpoint -q "$m"; then umount "$m"; fi
  done
  if mount | grep -q " $root/"; then
    echo "fresh-root: still mounted under $root, left in place:" >&2
    mount | grep " $root/" >&2
  elif [ "${MENDORA_KEEP_ROOT:-0}" = 1 ]; then
    echo "fresh-root: the root is kept in $root" >&2
  else
    rm -rf "$root"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "fresh-root: $*" >&2; exit 1; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C HOME=/root "$@"; }

echo "fresh-root: debootstrap of bookworm into $root" >&2
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
export DEBIAN_FRONTEND=noninteractive
# man itself, so that the page can be shown; everything else comes with the package.
in_root apt-get install -y -q man-db >"$work/apt.log" 2>&1 ||
  { tail -20 "$work/apt.log" >&2; fail "man-db does not install"; }

cp "$deb" "$root/tmp/"
cp "$image" "$root/tmp/image"
in_root apt-get install -y -q "/tmp/$(basename "$deb")" >>"$work/apt.log" 2>&1 ||
  { tail -20 "$work/apt.log" >&2; fail "apt-get install of the package failed"; }
in_root dpkg -L mendora >"$work/files"
echo "fresh-root: installed $(grep -c . "$work/files") paths" >&2

in_root sh -c 'MANWIDTH=80 man mendora-cli' >"$work/page.txt" 2>"$work/man.err" ||
  fail "man mendora-cli: $(cat "$work/man.err")"
"$here/man-page-matches-help.sh" "$work/page.txt" chroot "$root" mendora-cli ||
  fail "man mendora-cli does not show the --help texts"

version=$(dpkg-deb -f "$deb" Version)
out=$(in_root mendora-cli --version) || fail "mendora-cli --version failed"
[ "$out" = "mendora-cli $version" ] || fail "mendora-cli --version printed '$out', not $version"
in_root mendora-cli partitions /tmp/image >"$work/partitions" 2>&1 ||
  fail "mendora-cli partitions failed: $(cat "$work/partitions")"
grep -q . "$work/partitions" || fail "mendora-cli partitions printed nothing"
cat "$work/partitions" >&2

# Every library of every program resolves, and the desktop programs start (offscreen, no
# display): still running after some seconds, not ended by a missing language pack or plugin.
for program in $(grep '^/usr/bin/' "$work/files"); do
  if in_root ldd "$program" | grep 'not found'; then fail "$program misses libraries"; fi
done
for program in mendora Quillet; do
  grep -qx "/usr/bin/$program" "$work/files" || continue
  status=0
  in_root env QT_QPA_PLATFORM=offscreen timeout 10 "$program" >"$work/$program.log" 2>&1 ||
    status=$?
  [ "$status" -eq 124 ] || fail "$program ended with status $status: $(cat "$work/$program.log")"
done

in_root apt-get remove --purge -y -q mendora >>"$work/apt.log" 2>&1 ||
  { tail -20 "$work/apt.log" >&2; fail "apt-get remove --purge mendora failed"; }
left=""
while read -r path; do
  # A folder another package owns too (/usr/bin ...) stays; nothing else of the package may.
  [ "$path" != /. ] || continue
  [ -e "$root$path" ] || [ -L "$root$path" ] || continue
  if [ -d "$root$path" ] && [ ! -L "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1
  then continue; fi
  left="$left $path"
done <"$work/files"
[ -z "$left" ] || fail "left behind by the removal:$left"
in_root dpkg-query -W -f='${db:Status-Status}' mendora 2>/dev/null | grep -q installed &&
  fail "mendora is still known to dpkg"
echo "fresh-root: the package installs, works and removes cleanly" >&2
