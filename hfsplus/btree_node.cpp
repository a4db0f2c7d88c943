#include "hfsplus/btree_node.h"

#include <algorithm>

namespace mendora {

NodeDescriptor ReadNodeDescriptor(ByteView node) {
  if (!node.Contains(0, kNodeDescriptorBytes)) return {};
  NodeDescriptor d;
  d.forwardLink = node.Be32(0);
  d.backwardLink = node.Be32(4);
  d.kind = static_cast<std::int8_t>(node.U8(8));
  d.height = node.U8(9);
  d.recordCount = node.Be16(10);
  return d;
}

std::uint16_t RecordCapacity(ByteView node) {
  if (node.size() <= kNodeDescriptorBytes) return 0;
  const std::size_t n = (node.size() - kNodeDescriptorBytes) / 2;
  return static_cast<std::uint16_t>(std::min<std::size_t>(n, UINT16_MAX));
}

ByteView NodeRecord(ByteView node, std::uint16_t index, std::uint16_t recordCount) {
  const std::uint16_t count = std::min(recordCount, RecordCapacity(node));
  if (index >= count) return node.Sub(node.size(), 1);
  const std::size_t tableStart = node.size() - 2 * static_cast<std::size_t>(count);
  const std::size_t offset = node.Be16(node.size() - 2 - 2 * static_cast<std::size_t>(index));
  if (offset < kNodeDescriptorBytes || offset >= tableStart) return node.Sub(node.size(), 1);
  return node.Sub(offset, tableStart - offset);
}

bool HeaderNodeRulesHold(ByteView node, std::uint32_t sectorSize) {
  if (!node.Contains(0, 34) || sectorSize == 0) return false;
  const std::uint16_t nodeSize = node.Be16(32);
  const NodeDescriptor d = ReadNodeDescriptor(node);
  return nodeSize != 0 && nodeSize % sectorSize == 0 && nodeSize < 0x8000 &&
         d.kind == kHeaderNode && d.height == 0 && d.recordCount == 3;
}

}  // namespace mendora
