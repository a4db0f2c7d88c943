// The bytes of a B-tree node that no listed record covers: where deleted records stay.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "device/byte_view.h"
#include "hfsplus/btree_node.h"
#include "hfsplus/hfs_volume.h"

namespace mendora {

// Byte ranges [first, second) inside one node; reused from node to node.
using SlackSpans = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The volume's allocation block count and size; 0 when the partition does not tell.
struct VolumeBlocks {
  std::uint64_t count = 0;
  std::uint32_t size = 0;
};

inline VolumeBlocks VolumeBlocksOf(const HfsVolume& volume) {
  if (!volume.partition || volume.partition->blockSize == 0 || volume.partition->size <= 0)
    return {};
  const std::uint32_t size = volume.partition->blockSize;
  return {static_cast<std::uint64_t>(volume.partition->size) / size, size};
}

// True when the run [start, start + count) lies inside a volume of `blocks` blocks (any run
// when the count is unknown).
inline bool ExtentInside(std::uint64_t start, std::uint64_t count, const VolumeBlocks& blocks) {
  return blocks.count == 0 || start + count <= blocks.count;
}

// Calls visit(start, end) for every run of node bytes outside the descriptor, the listed
// records and the offset table of recordCount + 1 entries (the records and the free-space
// offset). lengthOf(offset) gives a listed record's length, 0 when its layout is not known;
// such a record is taken to reach the next listed record.
template <typename LengthOf, typename Visit>
void ForEachSlackRun(ByteView node, std::uint16_t recordCount, SlackSpans& spans,
                     LengthOf lengthOf, Visit visit) {
  const std::size_t size = node.size();
  const std::size_t table = 2 * (std::size_t{recordCount} + 1);
  if (size < kNodeDescriptorBytes + table) return;
  const auto end = static_cast<std::uint32_t>(size - table);
  constexpr std::uint32_t kOpen = UINT32_MAX;
  spans.clear();
  bool sorted = true;
  for (std::size_t i = 0; i < recordCount; ++i) {
    const std::uint32_t offset = node.Be16(RecordOffsetEntry(size, i));
    if (offset < kNodeDescriptorBytes || offset >= end) continue;
    const std::size_t length = lengthOf(offset);
    const std::uint32_t stop =
        length == 0 ? kOpen : static_cast<std::uint32_t>(std::min<std::size_t>(offset + length, end));
    if (!spans.empty() && spans.back().first > offset) sorted = false;
    spans.emplace_back(offset, stop);
  }
  if (!sorted) std::sort(spans.begin(), spans.end());
  std::uint32_t cursor = kNodeDescriptorBytes;
  for (std::size_t k = 0; k < spans.size(); ++k) {
    auto [start, stop] = spans[k];
    if (stop == kOpen) stop = k + 1 < spans.size() ? spans[k + 1].first : end;
    if (start > cursor) visit(cursor, start);
    cursor = std::max(cursor, stop);
  }
  if (end > cursor) visit(cursor, end);
}

}  // namespace mendora
