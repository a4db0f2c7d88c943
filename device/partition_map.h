// Partition-map analysis: decides which map a medium carries and appends its partitions.
#pragma once

#include <string>

#include "device/disk_device.h"
#include "device/sector_reader.h"

namespace mendora {

// Reads the first sectors of the medium through an open reader, walks the map found there
// (MBR with EBR chains, GPT, Apple partition map, VTOC), or treats the whole medium as one
// volume, and appends one PartitionEntry per identified slot. False when the first sectors
// cannot be read (the device then gets no partitions: an empty medium, a sector size of 0, a
// read error) or came back short because of a read error (what was read is analysed, the rest
// taken as zeros); reader.lastError then names the read error, 0 when there was none. Never
// reports to the user. The device's sectorSize and sizeBytes must be set before the call.
bool AnalyseDevice(SectorReader& reader, DiskDevice& device);

// AnalyseDevice through the reader; the errno of a read error in the first sectors, 0 when
// there was none (an empty medium included).
int AnalyseDeviceReadError(SectorReader& reader, DiskDevice& device);

// The report of such an error: "cannot read the first sectors: " and the system's text.
std::string FirstSectorsReadError(int error);

}  // namespace mendora
