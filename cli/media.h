// Turning MEDIUM arguments into media, the same way for every command.
#pragma once

#include <string>

#include "device/disk_device.h"

namespace mendora::cli {

struct OpenedMedium {
  DiskDevice* device = nullptr;  // the medium; null when it did not open
  bool alreadyOpen = false;      // the list held it already (device is that entry); nothing added
  bool firstSectorsRead = true;  // false: its first sectors could not be read (said on stderr)
};

// A block device that enumeration lists becomes the physical-disk medium enumeration makes of
// it; any other argument (files, and block devices such as partitions or loop devices) is
// opened as an image file, with path and displayName exactly the argument, and appended.
// A medium the list already holds (the same file or device, by any path) is not opened again.
// Messages on stderr: "mendora-cli: cannot open ARG: REASON" when it does not open, and
// "mendora-cli: ARG: cannot read the first sectors: REASON" when its first sectors cannot be
// read (it is still appended, with what could be analysed).
OpenedMedium OpenMedium(const std::string& argument, DeviceList& devices);

// Prints a failed device query on stderr.
void PrintDeviceError(const std::string& message);

}  // namespace mendora::cli
