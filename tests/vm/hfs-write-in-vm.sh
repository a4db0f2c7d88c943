#!/bin/sh
# Lets the Linux kernel's own hfsplus (or hfs) driver write to a volume image: boots the
# installed Debian kernel under qemu (software emulation) with a busybox initramfs, mounts the
# image read-write, creates, fragments, renames and deletes files, unmounts and powers off.
# Before each deletion the guest prints "DELETED <size> <sha256> <path>"; those lines go to
# OUTDIR/deleted.txt. On hfsplus it also makes two hard links, one to a fragmented file, and
# prints "LINK <size> <sha256> <path>" for every name of them, into OUTDIR/links.txt. The
# image is changed in place.
# Needs qemu-system-x86, linux-image-amd64, busybox-static and cpio; exits 77 without them.
#   usage: hfs-write-in-vm.sh IMAGE hfsplus|hfs OUTDIR
set -eu
image=${1:?usage: hfs-write-in-vm.sh IMAGE hfsplus|hfs OUTDIR}
fstype=${2:?file system}
out=${3:?outdir}
kernel=$(ls /boot/vmlinuz-* 2>/dev/null | sort | tail -n 1)
[ -n "$kernel" ] || { echo "no kernel in /boot" >&2; exit 77; }
version=${kernel#/boot/vmlinuz-}
initrd=/boot/initrd.img-$version
[ -r "$kernel" ] && [ -r "$initrd" ] || { echo "no kernel/initrd in /boot" >&2; exit 77; }
command -v qemu-system-x86_64 >/dev/null || { echo "qemu-system-x86_64 missing" >&2; exit 77; }
command -v cpio >/dev/null || { echo "cpio missing" >&2; exit 77; }
busybox=$(command -v busybox || true)
[ -n "$busybox" ] || { echo "busybox missing" >&2; exit 77; }
modules=""
for m in cdrom nls_utf8 $fstype; do
  ko=$(find /lib/modules/"$version" /usr/lib/modules/"$version" -name "$m.ko*" 2>/dev/null | head -n 1)
  [ -n "$ko" ] || { echo "module $m missing for $version" >&2; exit 77; }
  modules="$modules $ko"
done

rm -rf "$out"
mkdir -p "$out/root/bin" "$out/root/proc" "$out/root/sys" "$out/root/dev" "$out/root/mnt" "$out/root/ko"
cp "$busybox" "$out/root/bin/busybox"
for ko in $modules; do cp "$ko" "$out/root/ko/"; done
printf '%s\n' $modules | sed 's|.*/||' > "$out/root/ko/order"
cat > "$out/root/guest-init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
[ -d /lib/modules ] || ln -s /usr/lib/modules /lib/modules
modprobe virtio_pci; modprobe virtio_blk
while read -r ko; do
  case $ko in
    *.xz) xz -d "/ko/$ko"; ko=${ko%.xz} ;;
  esac
  insmod "/ko/$ko" || echo "insmod $ko failed"
done < /ko/order
sleep 1
FS=$(cat /fstype)
echo "=== mount ==="
mount -t "$FS" -o rw /dev/vda /mnt && echo "mounted" || { echo "mount failed"; poweroff -f; }
cd /mnt
# Deterministic content: a file's bytes follow from its name.
fill() { i=0; while [ $i -lt "$2" ]; do echo "$1 line $i of the file named $1"; i=$((i + 1)); done > "$1"; }
report() { echo "DELETED $(stat -c %s "$1") $(sha256sum "$1" | cut -d' ' -f1) $1"; }
mkdir Docs Photos Keep
n=1
while [ $n -le 60 ]; do
  fill "Docs/note$n.txt" $((n * 7 % 90 + 3))
  [ $((n % 4)) -eq 0 ] && fill "Photos/pic$n.raw" $((n * 31 % 400 + 50))
  n=$((n + 1))
done
# Two files grown in turns, so each lies in many runs.
k=0
while [ $k -lt 24 ]; do
  dd if=/dev/urandom bs=4096 count=1 2>/dev/null >> Keep/woven-a.bin
  dd if=/dev/urandom bs=4096 count=1 2>/dev/null >> Photos/woven-b.bin
  k=$((k + 1))
done
sync
if [ "$FS" = hfsplus ]; then
  ln Keep/woven-a.bin Photos/woven-a-link.bin
  ln Docs/note2.txt Keep/note2-link.txt
  for f in Keep/woven-a.bin Photos/woven-a-link.bin Docs/note2.txt Keep/note2-link.txt; do
    echo "LINK $(stat -c %s "$f") $(sha256sum "$f" | cut -d' ' -f1) $f"
  done
fi
sync
mv Docs/note5.txt Keep/renamed5.txt
mv Docs/note9.txt Docs/note9-renamed.txt
sync
n=3
while [ $n -le 60 ]; do
  [ -f "Docs/note$n.txt" ] && report "Docs/note$n.txt" && rm "Docs/note$n.txt"
  n=$((n + 3))
done
for f in Photos/pic8.raw Photos/pic40.raw Photos/woven-b.bin Keep/renamed5.txt; do
  [ -f "$f" ] && report "$f" && rm "$f"
done
sync
cd /
umount /mnt && echo "=== unmounted ==="
poweroff -f
INIT
chmod +x "$out/root/guest-init"
echo "$fstype" > "$out/root/fstype"
(cd "$out/root" && find . | cpio -o -H newc --quiet | gzip -1) > "$out/extra.cpio.gz"
cat "$initrd" "$out/extra.cpio.gz" > "$out/initrd.img"
timeout 600 qemu-system-x86_64 -m 512 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$out/initrd.img" \
  -append "console=ttyS0 rdinit=/guest-init quiet panic=-1" \
  -drive file="$image",if=none,id=d0,format=raw -device virtio-blk-pci,drive=d0 \
  > "$out/console.log" 2>&1 || true
tr -d '\r' < "$out/console.log" | grep '^DELETED ' > "$out/deleted.txt" || true
tr -d '\r' < "$out/console.log" | grep '^LINK ' > "$out/links.txt" || true
grep -q '=== unmounted ===' "$out/console.log" || { echo "guest did not unmount:" >&2; tail -n 30 "$out/console.log" >&2; exit 1; }
