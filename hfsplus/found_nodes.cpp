#include "hfsplus/found_nodes.h"

#include <algorithm>
#include <vector>

#include "hfsplus/catalog_walk.h"

namespace mendora {

namespace {

constexpr std::uint32_t kFoundWindowBytes = 0x8000;
constexpr std::uint32_t kHfsNodeBytes = kHfsSectorBytes;  // every classic HFS node

// Calls visit(hit) for the found nodes that start inside the partition, in offset order.
template <typename Visit>
void ForEachHitInPartition(const HfsVolume& volume, Visit visit) {
  if (!volume.device || !volume.partition || volume.partition->start < 0 ||
      volume.partition->size <= 0)
    return;
  const auto start = static_cast<std::uint64_t>(volume.partition->start);
  const std::uint64_t end = start + static_cast<std::uint64_t>(volume.partition->size);
  const LeafNodeSet& hits = volume.device->scanState.leafNodes;
  for (auto it = hits.lower_bound(start); it != hits.end() && it->offset < end; ++it) visit(*it);
}

// Bytes to read at offset: want, cut at the medium's end when its size is known.
std::uint32_t WindowAt(const HfsVolume& volume, std::uint64_t offset, std::uint32_t want) {
  const std::uint64_t size = volume.device ? volume.device->sizeBytes : 0;
  if (size == 0) return want;
  if (offset >= size) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(want, size - offset));
}

}  // namespace

void ParseFoundNodes(HfsVolume& volume, SectorReader& reader) {
  volume.slackRecords.clear();
  std::vector<std::uint8_t> buffer(kFoundWindowBytes);
  ForEachHitInPartition(volume, [&](const LeafNodeHit& hit) {
    if (hit.nodeSize <= kNodeDescriptorBytes || hit.nodeSize > kFoundWindowBytes) return;
    // A node near the medium's end is read up to that end, whole nodes only.
    const std::uint32_t length = WindowAt(volume, hit.offset, kFoundWindowBytes);
    if (length < hit.nodeSize) return;
    if (!ReadBytes(volume, reader, hit.offset, buffer.data(), length)) return;
    if (hit.nodeSize <= UINT16_MAX) volume.catalogNodeSize = static_cast<std::uint16_t>(hit.nodeSize);
    ParseCatalogNodesSized(volume, ByteView(buffer.data(), length), hit.nodeSize);
  });
  AddSlackRecords(volume);
}

void ParseFoundNodesHfs(HfsVolume& volume, SectorReader& reader) {
  volume.catalogNodeSize = kHfsNodeBytes;
  volume.slackRecords.clear();
  std::vector<std::uint8_t> buffer(kHfsNodeBytes);
  ForEachHitInPartition(volume, [&](const LeafNodeHit& hit) {
    if (hit.nodeSize != kHfsNodeBytes) return;
    if (!ReadBytes(volume, reader, hit.offset, buffer.data(), kHfsNodeBytes)) return;
    ParseCatalogNodesHfs(volume, ByteView(buffer.data(), kHfsNodeBytes));
  });
  AddSlackRecords(volume);
}

}  // namespace mendora
