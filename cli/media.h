// Turning MEDIUM arguments into media, the same way for every command.
#pragma once

#include <string>

#include "device/disk_device.h"

namespace mendora::cli {

// A block device that enumeration lists becomes the physical-disk medium enumeration makes of
// it; any other argument (files, and block devices such as partitions or loop devices) is
// opened as an image file, with path and displayName exactly the argument. False when the
// medium does not open, after "mendora-cli: cannot open ARG: REASON" on stderr.
bool OpenMedium(const std::string& argument, DeviceList& devices);

// Prints a failed device query on stderr.
void PrintDeviceError(const std::string& message);

}  // namespace mendora::cli
