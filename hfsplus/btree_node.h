// Bounded access to the nodes of an HFS-family B-tree.
#pragma once

#include <cstdint>
#include <string>

#include "device/byte_view.h"
#include "device/hfs_layout.h"

namespace mendora {

// The records a node of node.size() bytes can hold at most besides its descriptor.
std::uint16_t RecordCapacity(ByteView node);

// The records of a leaf node to take as listed. A count is taken as it is when its offset
// table, free-space offset included, fits beside the descriptor and that free-space offset
// lies between the descriptor and the table. Otherwise the count is damaged, and the
// records are the leading offsets that rise, each past the descriptor and before its own
// table entry, less the last of them, which stands for the free-space offset: what the
// records do not cover is then searched as unused bytes.
std::uint16_t ListedRecordCount(ByteView node, std::uint16_t recordCount);

// Record `index` of a node whose descriptor claims recordCount records: from the record's
// offset up to the start of the offset table. An offset inside the descriptor or the table,
// or past the node, gives an empty, failed view.
ByteView NodeRecord(ByteView node, std::uint16_t index, std::uint16_t recordCount);

// The rules a header node must meet: node size at 32 non-zero, a multiple of sectorSize (the
// B-tree readers pass 512, kHfsSectorBytes) and below 32768; kind 1, height 0, 3 records.
bool HeaderNodeRulesHold(ByteView node, std::uint32_t sectorSize);
// The first of those rules that the node breaks, in words ("node kind 0, not 1"); empty
// when it meets them all.
std::string HeaderNodeFault(ByteView node, std::uint32_t sectorSize);

}  // namespace mendora
