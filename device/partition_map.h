// Partition-map analysis: decides which map a medium carries and appends its partitions.
#pragma once

#include "device/disk_device.h"
#include "device/sector_reader.h"

namespace mendora {

// Reads the first sectors of the medium through an open reader, walks the map found there
// (MBR with EBR chains, GPT, Apple partition map, VTOC), or treats the whole medium as one
// volume, and appends one PartitionEntry per identified slot. False only when the first
// sectors cannot be read; the device then gets no partitions. Never reports to the user.
// The device's sectorSize and sizeBytes must be set before the call.
bool AnalyseDevice(SectorReader& reader, DiskDevice& device);

}  // namespace mendora
