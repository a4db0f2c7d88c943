// The volume a content command reads: MEDIUM opened as every command opens it, and the
// partition that --partition names.
#pragma once

#include <string>

#include "device/disk_device.h"

namespace mendora::cli {

struct VolumeTarget {
  DiskDevice* device = nullptr;
  PartitionEntry* partition = nullptr;
};

// Opens medium into media and picks its partition by selector (a name, or '#N'); false with a
// message on stderr when either fails. A name shared by several entries takes the first, with
// a warning.
bool OpenVolumeTarget(const std::string& medium, const std::string& selector, DeviceList& media,
                      VolumeTarget& target);

}  // namespace mendora::cli
