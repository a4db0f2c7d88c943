// Logical volumes: byte ranges of media in the device list joined, in order, into one medium.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/disk_device.h"
#include "device/operation/report.h"

namespace mendora {

// One extent row: a range of a medium of the device list.
struct LogicalVolumeRow {
  DiskDevice* device = nullptr;  // not owned; must stay in the device list
  std::int64_t start = 0;
  std::int64_t size = 0;
};

// The first device of the list with that display name, or null.
DiskDevice* FindDeviceByName(DeviceList& devices, const std::string& displayName);

// The first logical volume of the list with an extent on medium, or null: a medium such a
// volume reads must stay in the list as long as the volume does.
const DiskDevice* LogicalVolumeOn(const DeviceList& devices, const DiskDevice& medium);

// Builds the LogicalVolume medium "Logic Volume%d" (numbered by the devices in the list before
// it) from the rows in order, opens it, analyses its partition map and appends it to the list.
// Null, with nothing appended: no rows (warning "No paramer", kind "Logic Volume"); a row
// without a device, with a negative start or size, or sizes summing beyond 2^63 (warning
// "Paramer error"); a member that does not open (open error with the volume's name, level 3).
// A volume whose first sectors cannot be read (wholly or in part) is still appended, after an
// error record (level 3) naming the volume and the read error.
DiskDevice* BuildLogicalVolume(const std::vector<LogicalVolumeRow>& rows, DeviceList& devices,
                               Reporter* messages);

}  // namespace mendora
