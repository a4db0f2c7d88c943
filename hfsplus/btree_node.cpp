#include "hfsplus/btree_node.h"

#include <algorithm>

namespace mendora {

std::uint16_t RecordCapacity(ByteView node) {
  if (node.size() <= kNodeDescriptorBytes) return 0;
  const std::size_t n = (node.size() - kNodeDescriptorBytes) / 2;
  return static_cast<std::uint16_t>(std::min<std::size_t>(n, UINT16_MAX));
}

std::uint16_t ListedRecordCount(ByteView node, std::uint16_t recordCount) {
  const std::size_t size = node.size();
  if (size < kNodeDescriptorBytes + 2) return 0;
  const std::size_t table = 2 * (std::size_t{recordCount} + 1);
  if (kNodeDescriptorBytes + table <= size) {
    const std::size_t freeSpace = node.Be16(size - table);
    if (freeSpace >= kNodeDescriptorBytes && freeSpace <= size - table) return recordCount;
  }
  std::size_t rising = 0;
  std::size_t previous = 0;
  for (std::size_t entry = size - 2; entry >= kNodeDescriptorBytes; entry -= 2) {
    const std::size_t offset = node.Be16(entry);
    if (offset < kNodeDescriptorBytes || offset <= previous || offset >= entry) break;
    previous = offset;
    ++rising;
  }
  return static_cast<std::uint16_t>(std::min<std::size_t>(rising > 0 ? rising - 1 : 0, recordCount));
}

ByteView NodeRecord(ByteView node, std::uint16_t index, std::uint16_t recordCount) {
  const std::uint16_t count = std::min(recordCount, RecordCapacity(node));
  if (index >= count) return node.Sub(node.size(), 1);
  const std::size_t tableStart = node.size() - 2 * static_cast<std::size_t>(count);
  const std::size_t offset = node.Be16(RecordOffsetEntry(node.size(), index));
  if (offset < kNodeDescriptorBytes || offset >= tableStart) return node.Sub(node.size(), 1);
  return node.Sub(offset, tableStart - offset);
}

std::string HeaderNodeFault(ByteView node, std::uint32_t sectorSize) {
  if (!node.Contains(0, kHeaderNodeSizeEnd)) return "shorter than a header node";
  const std::uint16_t nodeSize = HeaderNodeSize(node);
  const NodeDescriptor d = ReadNodeDescriptor(node);
  if (nodeSize == 0) return "node size 0";
  if (sectorSize == 0 || nodeSize % sectorSize != 0)
    return "node size " + std::to_string(nodeSize) + ", not a multiple of " + std::to_string(sectorSize);
  if (nodeSize >= 0x8000) return "node size " + std::to_string(nodeSize) + ", 32768 or more";
  if (d.kind != kHeaderNode) return "node kind " + std::to_string(d.kind) + ", not 1";
  if (d.height != 0) return "height " + std::to_string(d.height) + ", not 0";
  if (d.recordCount != 3) return std::to_string(d.recordCount) + " records, not 3";
  return {};
}

bool HeaderNodeRulesHold(ByteView node, std::uint32_t sectorSize) { return HeaderNodeFault(node, sectorSize).empty(); }

}  // namespace mendora
