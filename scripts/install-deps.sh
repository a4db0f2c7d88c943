#!/bin/sh
# Installs the Debian packages the project needs. Idempotent: packages already present are
# left alone; safe to run again.
#   install-deps.sh          what building and running the programs needs
#   install-deps.sh --tests  that, plus the tools the tests, the fixture generators and the
#                            sanitizer suite use
#   install-deps.sh --package  that, plus what building the Debian package and checking it on
#                            a fresh root use (scripts/package.sh, tests/package/fresh-root.sh)
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libfmt-dev libicu-dev
  qt6-base-dev qt6-image-formats-plugins libmagick++-dev fonts-dejavu-core fonts-wqy-microhei
  qt6-qpa-plugins qt6-wayland xdg-utils
  libewf-dev libvmdk-dev libvhdi-dev libqcow-dev libsmraw-dev libbfio-dev
  zlib1g-dev libbz2-dev liblzma-dev
"

TEST_PACKAGES="
  clang libclang-rt-14-dev
  fdisk gdisk parted xorriso genisoimage hfsutils
  dosfstools exfatprogs ntfs-3g e2fsprogs xfsprogs jfsutils reiserfsprogs
  sleuthkit util-linux coreutils file
  qemu-system-x86 linux-image-amd64 busybox-static cpio
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
  forensics-samples-files zip unzip openssl dmg2img python3
  xvfb xauth imagemagick
  desktop-file-utils man-db
  sqlite3 sox lame flac testdisk foremost
  ewf-tools qemu-utils p7zip-full
"

PACKAGE_PACKAGES="dpkg-dev file debootstrap lintian"

if [ "${1:-}" = "--tests" ]; then
  PACKAGES="$PACKAGES $TEST_PACKAGES"
fi
if [ "${1:-}" = "--package" ]; then
  PACKAGES="$PACKAGES $PACKAGE_PACKAGES"
fi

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
