// The walk of a catalog file's leaf nodes and the records they hold, slack included.
#pragma once

#include <cstdint>

#include "device/byte_view.h"
#include "device/sector_reader.h"
#include "hfsplus/hfs_volume.h"

namespace mendora {

// Reads the catalog fork in 2 MiB chunks and parses each; progress counts the full chunks.
// The fork is never taken as larger than the volume.
void WalkCatalog(HfsVolume& volume, SectorReader& reader);
void WalkCatalogHfs(HfsVolume& volume, SectorReader& reader);

// Adds the folder and file records of every height-1 leaf node in buffer, nodes of
// catalogNodeSize (HFS: the same field) bytes. Stops after a node when a cancel is requested.
// When examineSlack is set, the whole records found in the bytes no listed record covers
// (HFS Plus: at every 2-byte-aligned position, HFS: at every byte) are queued in
// slackRecords as kinds 1 and 2, for AddSlackRecords.
void ParseCatalogNodes(HfsVolume& volume, ByteView buffer);
void ParseCatalogNodesHfs(HfsVolume& volume, ByteView buffer);
// The same with an explicit node size, which may exceed the 16-bit field (32768).
void ParseCatalogNodesSized(HfsVolume& volume, ByteView buffer, std::uint32_t nodeSize);

// Inserts record under its cnid, after the records already there, unless one of them equals
// it: a folder by kind, parent and name; a file also by size and extents. True if inserted.
bool AddRecord(HfsVolume& volume, const CatalogNode& record);

// Adds the queued slack records after the others: each unless a record with its ID, parent
// and name (a file also its size and extents) is present, whatever its kind. Empties the
// queue. The walks and ParseFoundNodes call it when they end, after a cancel too.
void AddSlackRecords(HfsVolume& volume);

}  // namespace mendora
