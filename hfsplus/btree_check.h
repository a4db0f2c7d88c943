// The B-tree header checks of the catalog and extents files, and the extents overflow
// records read from the extents file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "device/byte_view.h"
#include "device/sector_reader.h"
#include "hfsplus/hfs_volume.h"

namespace mendora {

// Reads the start of a B-tree file, stores its header node's node size (even a bad one) and
// returns 1 when the header node is valid, else 0 and, in why, the reason in words.
int CheckHeaderNode(HfsVolume& volume, SectorReader& reader, BTreeFile tree, std::string* why = nullptr);
int CheckHeaderNodeHfs(HfsVolume& volume, SectorReader& reader, BTreeFile tree, std::string* why = nullptr);

// Reads the extents overflow file in 2 MiB chunks and adds its data-fork records to
// overflowExtents (the first record of a key stays). Polls the cancel request after each
// chunk. The file is never taken as larger than the volume. With examineSlack, data-fork
// records left in the leaf nodes' unlisted bytes then fill the keys still free.
void LoadOverflowExtents(HfsVolume& volume, SectorReader& reader);
void LoadOverflowExtentsHfs(HfsVolume& volume, SectorReader& reader);
// Adds the data-fork records of the extents leaf nodes in buffer (nodes of extentsNodeSize).
void ParseOverflowNodes(HfsVolume& volume, ByteView buffer);
void ParseOverflowNodesHfs(HfsVolume& volume, ByteView buffer);

// True when node starts with a valid B-tree header node with no backward link.
bool IsHeaderNode(std::span<const std::uint8_t> node, std::uint32_t sectorSize);

}  // namespace mendora
