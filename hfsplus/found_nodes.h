// The catalog records of the leaf nodes a deep scan found.
#pragma once

#include "device/sector_reader.h"
#include "hfsplus/hfs_volume.h"

namespace mendora {

// Parses the device's found leaf nodes that lie inside the partition: HFS Plus reads 32 KiB
// at each (the node and what follows it) and parses it with the hit's node size; HFS takes
// only 512-byte hits and reads one node.
void ParseFoundNodes(HfsVolume& volume, SectorReader& reader);
void ParseFoundNodesHfs(HfsVolume& volume, SectorReader& reader);

}  // namespace mendora
