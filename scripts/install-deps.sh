#!/bin/sh
# Installs every Debian package the build, the tests and the fixture generators need.
# Idempotent: packages already present are left alone; safe to run again.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config git ca-certificates
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libfmt-dev
  fdisk gdisk parted xorriso hfsutils
  dosfstools exfatprogs ntfs-3g e2fsprogs xfsprogs jfsutils reiserfsprogs
  sleuthkit util-linux coreutils file
  qemu-system-x86 linux-image-amd64 busybox-static cpio
  qt6-base-dev fonts-dejavu-core fonts-wqy-microhei
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages:$missing; run as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends $missing
fi
