// The physical disks of the machine: whole-disk block devices, their identification, and the
// mount points that name their partitions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/disk_device.h"

namespace mendora {

// Receives one message per failed query of a disk ("/dev/sdb: geometry: <reason>"); the
// desktop program shows it in a message box, the command-line tool on stderr.
using DeviceErrorFn = std::function<void(const std::string& message)>;

// Where the kernel's views of devices and mounts are read from; tests point them elsewhere.
struct SystemPaths {
  std::string sys = "/sys";
  std::string mountInfo = "/proc/self/mountinfo";
  std::string dev = "/dev";  // where the disks' device nodes are opened
};

// At most this many disks are enumerated.
inline constexpr int kMaxEnumeratedDisks = 16;

// Names of the disks enumeration considers, in name order, at most kMaxEnumeratedDisks: the
// entries of /sys/block that have a device folder (so no dm, md, nbd or other virtual device)
// and are neither loop nor ram devices nor zram devices of size 0. The limit applies after
// the others are dropped. A disk's ordinal here is its number n.
std::vector<std::string> ListDiskNames(const SystemPaths& paths = {});

// A listed disk that did not open for reading, with the errno of the failed open.
struct UnopenedDisk {
  std::string path;
  int error = 0;
};

// Appends one PhysicalDisk per listed disk that opens read-only, with identification, size,
// partitions (AnalyseDevice) and geometry, then names partitions by mount point
// (AssignDriveLetters). A disk that cannot be opened is skipped without a message and, when
// `unopened` is given, added to it; a disk whose device folder is gone is reported and
// skipped; failed size or geometry queries and first sectors that cannot be read are
// reported, the disk is still added. Always true.
bool EnumerateDevices(DeviceList& devices, const DeviceErrorFn& onError,
                      std::vector<UnopenedDisk>* unopened = nullptr, const SystemPaths& paths = {});

// Number n of the disk that `path` names (any path naming the block device, such as a
// /dev/disk/by-id link) among ListDiskNames, -1 when it names none of them.
int DiskNumberOf(const std::string& path, const SystemPaths& paths = {});

enum class DiskOpenResult {
  Added,     // the disk was appended
  NotADisk,  // the path names no disk that enumeration lists (or no block device at all)
  Failed,    // the disk is listed but does not open; *error says why
};

// Appends the medium that enumeration makes of the disk at `path` (one of ListDiskNames),
// mount-point names included, with its failed queries reported to onError as enumeration
// reports them; *firstSectorsError, when given, is the errno of a read error in its first
// sectors (else 0).
DiskOpenResult OpenPhysicalDisk(const std::string& path, DeviceList& devices,
                                const DeviceErrorFn& onError, std::string* error,
                                int* firstSectorsError = nullptr);

// Serial number of a disk: ATA identify data (words 10 to 19) through SG_IO ATA PASS-THROUGH,
// else SCSI INQUIRY unit-serial-number page 0x80, else the serial attribute in sysfs; trimmed,
// empty when no source answers. nullopt when the path cannot be opened read-only.
std::optional<std::string> ReadDiskIdentity(const std::string& path,
                                            const SystemPaths& paths = {});

// Decodes a descriptor text: a hex-coded text whose bytes are all printable is decoded, else
// the text is kept when every character is printable and dropped otherwise; then, when asked,
// the characters are swapped pair by pair (an odd last character is lost); then trimmed.
// The text ends at its first zero byte.
std::string DecodeDescriptorString(std::string_view text, bool swapPairs);

// Names partitions by the mount points of /proc/self/mountinfo, in place of drive letters: a
// mounted partition of a listed disk names every partition of that disk starting at the
// partition's offset, a mounted whole disk names the entries starting at 0. Only PhysicalDisk
// media whose path is "/dev/NAME" take part. Mounts of devices backed by others (md, dm) name
// nothing. A device mounted at several places gives the first mount of its own root in
// mountinfo order (a bind mount of a subfolder only when nothing else is mounted).
void AssignDriveLetters(DeviceList& devices, const SystemPaths& paths = {});

}  // namespace mendora
