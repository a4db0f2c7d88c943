#!/bin/sh
# Runs `mendora-cli devices --json` inside a small virtual machine (qemu, software emulation)
# with three real disk controllers: virtio-blk, AHCI (ATA) and virtio-scsi, each disk holding
# a copy of a fixture image and its own serial number. Prints the JSON the guest printed.
# With PART and FSTYPE, partition PART of the virtio disk is mounted read-only at /mnt first.
# Needs qemu-system-x86, linux-image-amd64, busybox-static and cpio; exits 77 without them.
#   usage: enumerate-in-vm.sh MENDORA_CLI IMAGE OUTDIR [PART FSTYPE]
set -eu
cli=${1:?usage: enumerate-in-vm.sh MENDORA_CLI IMAGE OUTDIR}
image=${2:?image}
out=${3:?outdir}
part=${4:-}
fstype=${5:-}
kernel=$(ls /boot/vmlinuz-* | sort | tail -n 1)
initrd=/boot/initrd.img-${kernel#/boot/vmlinuz-}
[ -r "$kernel" ] && [ -r "$initrd" ] || { echo "no kernel/initrd in /boot" >&2; exit 77; }
command -v qemu-system-x86_64 >/dev/null || { echo "qemu-system-x86_64 missing" >&2; exit 77; }

rm -rf "$out"
mkdir -p "$out/root/bin" "$out/root/proc" "$out/root/sys" "$out/root/dev" "$out/root/mnt"
cp /bin/busybox "$out/root/bin/busybox"
cp "$cli" "$out/root/bin/mendora-cli"
# The shared libraries the tool needs, at the paths the loader looks for.
ldd "$cli" | awk '/=>/ {print $3} /^\t\/lib/ {print $1}' | while read -r lib; do
  [ -f "$lib" ] || continue
  mkdir -p "$out/root$(dirname "$lib")"
  cp -L "$lib" "$out/root$lib"
done
cat > "$out/root/guest-mount" <<MOUNT
modprobe crc32c_generic 2>/dev/null
[ -n "$part" ] && modprobe $fstype && mount -t $fstype -o ro /dev/vda$part /mnt
MOUNT
cat > "$out/root/guest-init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
# The libraries copied below make /lib a real folder; the initrd keeps its modules under /usr.
[ -d /lib/modules ] || ln -s /usr/lib/modules /lib/modules
for m in virtio_pci virtio_blk libata libahci ahci scsi_mod sd_mod virtio_scsi sg; do
  modprobe "$m" || echo "modprobe $m failed"
done
sleep 2
. /guest-mount
# A file the kernel unpacked from the initrd can still count as open for writing for a moment
# (its close is deferred), and running it then fails with "Text file busy": run a copy that
# this shell wrote and closed itself (the guest's memory leaves room for the copy of a
# sanitizer build).
cat /bin/mendora-cli > /mendora-cli && chmod +x /mendora-cli
echo "=== mendora-cli devices ==="
/mendora-cli devices --json
echo "=== exit $? ==="
echo "disks: $(ls /sys/block)"
poweroff -f
INIT
chmod +x "$out/root/guest-init"
(cd "$out/root" && find . | cpio -o -H newc --quiet | gzip -1) > "$out/extra.cpio.gz"
cat "$initrd" "$out/extra.cpio.gz" > "$out/initrd.img"

for d in vblk ahci scsi; do cp --sparse=always "$image" "$out/$d.img"; done
timeout 300 qemu-system-x86_64 -m 1024 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$out/initrd.img" \
  -append "console=ttyS0 rdinit=/guest-init quiet panic=-1" \
  -drive file="$out/vblk.img",if=none,id=d0,format=raw,readonly=on -device virtio-blk-pci,drive=d0,serial=VBLKSERIAL01 \
  -device ahci,id=ahci0 \
  -drive file="$out/ahci.img",if=none,id=d1,format=raw,snapshot=on -device ide-hd,drive=d1,bus=ahci0.0,serial=ATASERIAL42,model=MendoraATA \
  -device virtio-scsi-pci,id=scsi0 \
  -drive file="$out/scsi.img",if=none,id=d2,format=raw,readonly=on -device scsi-hd,drive=d2,bus=scsi0.0,serial=SCSISER7,vendor=MENDV,product=MendoraSCSI \
  > "$out/console.log" 2>&1 || true
sed -n '/=== mendora-cli devices ===/,/^disks:/p' "$out/console.log" | tr -d '\r'
