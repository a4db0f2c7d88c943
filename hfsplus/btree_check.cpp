#include <algorithm>
#include <limits>
#include <vector>

#include "device/operation.h"
#include "hfsplus/btree_node.h"
#include "hfsplus/hfs_volume.h"

namespace mendora {

namespace {

using ForkReader = std::uint32_t (*)(HfsVolume&, SectorReader&, const CatalogNode&, void*,
                                     std::uint64_t, std::uint32_t);
using NodeParser = void (*)(HfsVolume&, ByteView);

int CheckHeaderNodeWith(HfsVolume& volume, SectorReader& reader, BTreeFile tree,
                        ForkReader readFork) {
  const CatalogNode& fork = tree == BTreeFile::Catalog ? volume.catalogFork : volume.extentsFork;
  std::vector<std::uint8_t> buffer(kHeaderProbeBytes);
  if (readFork(volume, reader, fork, buffer.data(), 0, kHeaderProbeBytes) == 0) return 0;
  const ByteView node(buffer.data(), buffer.size());
  (tree == BTreeFile::Catalog ? volume.catalogNodeSize : volume.extentsNodeSize) = node.Be16(32);
  return HeaderNodeRulesHold(node, SectorSizeOf(volume)) ? 1 : 0;
}

// A fork can never be longer than the volume, nor reach past the medium's end: a damaged
// header may claim a volume far larger than the medium that holds it.
std::uint64_t ClampToVolume(const HfsVolume& volume, std::uint64_t size) {
  std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  if (volume.partition && volume.partition->size > 0)
    limit = static_cast<std::uint64_t>(volume.partition->size);
  if (volume.device && volume.device->sizeBytes > 0) {
    const std::int64_t start = volume.partition ? volume.partition->start : 0;
    const std::uint64_t offset = start > 0 ? static_cast<std::uint64_t>(start) : 0;
    const std::uint64_t medium = volume.device->sizeBytes;
    limit = std::min(limit, medium > offset ? medium - offset : 0);
  }
  return std::min(size, limit);
}

void LoadOverflowWith(HfsVolume& volume, SectorReader& reader, ForkReader readFork,
                      NodeParser parse) {
  const std::uint64_t size = ClampToVolume(volume, volume.extentsFork.size);
  if (size == 0) return;
  const std::uint64_t chunks = size / kChunkBytes;
  const auto rest = static_cast<std::uint32_t>(size % kChunkBytes);
  std::vector<std::uint8_t> buffer(chunks > 0 ? kChunkBytes : rest);
  for (std::uint64_t i = 0; i < chunks; ++i) {
    // Nothing delivered means the extents end before this chunk, and so before every later one.
    if (readFork(volume, reader, volume.extentsFork, buffer.data(), i * kChunkBytes,
                 kChunkBytes) == 0)
      return;
    parse(volume, ByteView(buffer.data(), kChunkBytes));
    if (CancelRequested()) return;
  }
  if (rest == 0 || CancelRequested()) return;
  if (readFork(volume, reader, volume.extentsFork, buffer.data(), chunks * kChunkBytes, rest) > 0)
    parse(volume, ByteView(buffer.data(), rest));
}

// Calls take(record) for every record of every height-1 leaf node in buffer.
template <typename Take>
void ForEachLeafRecord(ByteView buffer, std::uint16_t nodeSize, Take take) {
  if (nodeSize < kNodeDescriptorBytes) return;
  const std::size_t nodes = buffer.size() / nodeSize;
  for (std::size_t j = 0; j < nodes; ++j) {
    const ByteView node = buffer.Sub(j * nodeSize, nodeSize);
    const NodeDescriptor d = ReadNodeDescriptor(node);
    if (d.kind != kLeafNode || d.height != 1 || d.recordCount == 0) continue;
    for (std::uint16_t i = 0; i < d.recordCount; ++i) {
      const ByteView record = NodeRecord(node, i, d.recordCount);
      if (!record.failed()) take(record);
    }
  }
}

}  // namespace

int CheckHeaderNode(HfsVolume& volume, SectorReader& reader, BTreeFile tree) {
  return CheckHeaderNodeWith(volume, reader, tree, &ReadFork);
}

int CheckHeaderNodeHfs(HfsVolume& volume, SectorReader& reader, BTreeFile tree) {
  return CheckHeaderNodeWith(volume, reader, tree, &ReadForkHfs);
}

bool IsHeaderNode(std::span<const std::uint8_t> node, std::uint32_t sectorSize) {
  const ByteView view(node);
  return view.Contains(0, kNodeDescriptorBytes) && view.Be32(4) == 0 &&
         HeaderNodeRulesHold(view, sectorSize);
}

// Extents key (HFS Plus): key length u16 at 0, fork type u8 at 2, file ID u32 at 4, start
// block u32 at 8; 8 extents (start u32, count u32) at key length + 2.
void ParseOverflowNodes(HfsVolume& volume, ByteView buffer) {
  ForEachLeafRecord(buffer, volume.extentsNodeSize, [&volume](const ByteView& r) {
    const std::size_t data = std::size_t{r.Be16(0)} + 2;
    const std::uint8_t forkType = r.U8(2);
    const OverflowKey key{r.Be32(4), r.Be32(8)};
    ExtentRecord extents;
    for (std::size_t i = 0; i < 8; ++i)
      extents.extents[i] = Extent{r.Be32(data + 8 * i), r.Be32(data + 8 * i + 4)};
    if (r.failed() || forkType != 0) return;
    volume.overflowExtents.emplace(key, extents);
  });
}

// Extents key (HFS): key length u8 at 0, fork type u8 at 1, file ID u32 at 2, start block u16
// at 6; 3 extents (start u16, count u16) at key length + 2, or + 1 when the length is odd.
void ParseOverflowNodesHfs(HfsVolume& volume, ByteView buffer) {
  ForEachLeafRecord(buffer, volume.extentsNodeSize, [&volume](const ByteView& r) {
    const std::size_t keyLength = r.U8(0);
    const std::size_t data = keyLength + (keyLength % 2 == 0 ? 2 : 1);
    const std::uint8_t forkType = r.U8(1);
    const OverflowKey key{r.Be32(2), r.Be16(6)};
    ExtentRecord extents;
    for (std::size_t i = 0; i < 3; ++i)
      extents.extents[i] = Extent{r.Be16(data + 4 * i), r.Be16(data + 4 * i + 2)};
    if (r.failed() || forkType != 0) return;
    volume.overflowExtents.emplace(key, extents);
  });
}

void LoadOverflowExtents(HfsVolume& volume, SectorReader& reader) {
  LoadOverflowWith(volume, reader, &ReadFork, &ParseOverflowNodes);
}

void LoadOverflowExtentsHfs(HfsVolume& volume, SectorReader& reader) {
  LoadOverflowWith(volume, reader, &ReadForkHfs, &ParseOverflowNodesHfs);
}

}  // namespace mendora
