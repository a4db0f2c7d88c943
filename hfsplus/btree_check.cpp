#include <algorithm>
#include <string>
#include <vector>

#include "device/fs_identify.h"
#include "device/operation.h"
#include "hfsplus/btree_node.h"
#include "hfsplus/hfs_volume.h"
#include "hfsplus/node_slack.h"

namespace mendora {

namespace {

using ForkReader = std::uint32_t (*)(HfsVolume&, SectorReader&, const CatalogNode&, void*,
                                     std::uint64_t, std::uint32_t);
using NodeParser = void (*)(HfsVolume&, ByteView);

// unit: what the node size must be a multiple of.
int CheckHeaderNodeWith(HfsVolume& volume, SectorReader& reader, BTreeFile tree,
                        ForkReader readFork, std::uint32_t unit, std::string* why) {
  const CatalogNode& fork = tree == BTreeFile::Catalog ? volume.catalogFork : volume.extentsFork;
  std::vector<std::uint8_t> buffer(kHeaderProbeBytes);
  if (readFork(volume, reader, fork, buffer.data(), 0, kHeaderProbeBytes) == 0) {
    if (why) *why = "its file's extents map no bytes";
    return 0;
  }
  const ByteView node(buffer.data(), buffer.size());
  (tree == BTreeFile::Catalog ? volume.catalogNodeSize : volume.extentsNodeSize) = node.Be16(32);
  const std::string fault = HeaderNodeFault(node, unit);
  if (why) *why = fault.empty() ? std::string() : "header node with " + fault;
  return fault.empty() ? 1 : 0;
}

void LoadOverflowChunks(HfsVolume& volume, SectorReader& reader, ForkReader readFork,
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

// Slack records go in after every listed one, so they only fill keys no listed record holds.
void LoadOverflowWith(HfsVolume& volume, SectorReader& reader, ForkReader readFork,
                      NodeParser parse) {
  volume.slackExtents.clear();
  LoadOverflowChunks(volume, reader, readFork, parse);
  for (const auto& [key, extents] : volume.slackExtents) volume.overflowExtents.emplace(key, extents);
  volume.slackExtents.clear();
  volume.slackExtents.shrink_to_fit();
}

// Calls take(record) for every record of every height-1 leaf node in buffer, then, when
// slack is examined, scan(node, start, end) for each run of its unlisted bytes; listed
// records are recordBytes(node, offset) long.
template <typename Take, typename Length, typename Scan>
void ForEachLeafRecord(HfsVolume& volume, ByteView buffer, Take take, Length recordBytes,
                       Scan scan) {
  const std::uint16_t nodeSize = volume.extentsNodeSize;
  if (nodeSize < kNodeDescriptorBytes) return;
  const std::size_t nodes = buffer.size() / nodeSize;
  SlackSpans spans;
  for (std::size_t j = 0; j < nodes; ++j) {
    const ByteView node = buffer.Sub(j * nodeSize, nodeSize);
    const NodeDescriptor d = ReadNodeDescriptor(node);
    if (d.kind != kLeafNode || d.height != 1) continue;
    const std::uint16_t count = ListedRecordCount(node, d.recordCount);
    for (std::uint16_t i = 0; i < count; ++i) {
      const ByteView record = NodeRecord(node, i, count);
      if (!record.failed()) take(record);
    }
    if (!volume.examineSlack) continue;
    ForEachSlackRun(
        node, count, spans, [&](std::size_t o) { return recordBytes(node, o); },
        [&](std::size_t a, std::size_t b) { scan(node, a, b); });
  }
}

constexpr std::size_t kPlusExtentRecordBytes = 12 + 64;
constexpr std::size_t kHfsExtentRecordBytes = 8 + 12;

// Slack extents records: the one key length, data fork, a file ID and a start block, every
// extent inside the volume and the first one not empty.
void ScanPlusExtentSlack(HfsVolume& volume, ByteView node, std::size_t start, std::size_t end,
                         const VolumeBlocks& blocks) {
  for (std::size_t p = start + (start & 1); p + kPlusExtentRecordBytes <= end; p += 2) {
    if (node.Be16(p) != 10 || node.Be16(p + 2) != 0) continue;
    const OverflowKey key{node.Be32(p + 4), node.Be32(p + 8)};
    if (key.fileId == 0 || key.startBlock == 0 || node.Be32(p + 16) == 0) continue;
    ExtentRecord extents;
    bool inside = true;
    for (std::size_t i = 0; i < 8 && inside; ++i) {
      extents.extents[i] = Extent{node.Be32(p + 12 + 8 * i), node.Be32(p + 16 + 8 * i)};
      inside = ExtentInside(extents.extents[i].startBlock, extents.extents[i].blockCount, blocks);
    }
    if (!inside) continue;
    volume.slackExtents.emplace_back(key, extents);
    p += kPlusExtentRecordBytes - 2;
  }
}

void ScanHfsExtentSlack(HfsVolume& volume, ByteView node, std::size_t start, std::size_t end,
                        const VolumeBlocks& blocks) {
  for (std::size_t p = start; p + kHfsExtentRecordBytes <= end; ++p) {
    if (node.U8(p) != 7 || node.U8(p + 1) != 0) continue;
    const OverflowKey key{node.Be32(p + 2), node.Be16(p + 6)};
    if (key.fileId == 0 || key.startBlock == 0 || node.Be16(p + 10) == 0) continue;
    ExtentRecord extents;
    bool inside = true;
    for (std::size_t i = 0; i < 3 && inside; ++i) {
      extents.extents[i] = Extent{node.Be16(p + 8 + 4 * i), node.Be16(p + 10 + 4 * i)};
      inside = ExtentInside(extents.extents[i].startBlock, extents.extents[i].blockCount, blocks);
    }
    if (!inside) continue;
    volume.slackExtents.emplace_back(key, extents);
    p += kHfsExtentRecordBytes - 1;
  }
}

}  // namespace

int CheckHeaderNode(HfsVolume& volume, SectorReader& reader, BTreeFile tree, std::string* why) {
  return CheckHeaderNodeWith(volume, reader, tree, &ReadFork, SectorSizeOf(volume), why);
}

int CheckHeaderNodeHfs(HfsVolume& volume, SectorReader& reader, BTreeFile tree, std::string* why) {
  return CheckHeaderNodeWith(volume, reader, tree, &ReadForkHfs, kHfsSectorBytes, why);
}

bool IsHeaderNode(std::span<const std::uint8_t> node, std::uint32_t sectorSize) {
  const ByteView view(node);
  return view.Contains(0, kNodeDescriptorBytes) && view.Be32(4) == 0 &&
         HeaderNodeRulesHold(view, sectorSize);
}

// Extents key (HFS Plus): key length u16 at 0, fork type u8 at 2, file ID u32 at 4, start
// block u32 at 8; 8 extents (start u32, count u32) at key length + 2.
void ParseOverflowNodes(HfsVolume& volume, ByteView buffer) {
  const VolumeBlocks blocks = VolumeBlocksOf(volume);
  ForEachLeafRecord(
      volume, buffer,
      [&volume](const ByteView& r) {
        const std::size_t data = std::size_t{r.Be16(0)} + 2;
        const std::uint8_t forkType = r.U8(2);
        const OverflowKey key{r.Be32(4), r.Be32(8)};
        ExtentRecord extents;
        for (std::size_t i = 0; i < 8; ++i)
          extents.extents[i] = Extent{r.Be32(data + 8 * i), r.Be32(data + 8 * i + 4)};
        if (r.failed() || forkType != 0) return;
        volume.overflowExtents.emplace(key, extents);
      },
      [](ByteView node, std::size_t o) { return std::size_t{node.Be16(o)} + 2 + 64; },
      [&](ByteView node, std::size_t a, std::size_t b) {
        ScanPlusExtentSlack(volume, node, a, b, blocks);
      });
}

// Extents key (HFS): key length u8 at 0, fork type u8 at 1, file ID u32 at 2, start block u16
// at 6; 3 extents (start u16, count u16) at key length + 2, or + 1 when the length is odd.
void ParseOverflowNodesHfs(HfsVolume& volume, ByteView buffer) {
  const VolumeBlocks blocks = VolumeBlocksOf(volume);
  auto dataAt = [](std::size_t keyLength) { return keyLength + (keyLength % 2 == 0 ? 2 : 1); };
  ForEachLeafRecord(
      volume, buffer,
      [&volume, dataAt](const ByteView& r) {
        const std::size_t data = dataAt(r.U8(0));
        const std::uint8_t forkType = r.U8(1);
        const OverflowKey key{r.Be32(2), r.Be16(6)};
        ExtentRecord extents;
        for (std::size_t i = 0; i < 3; ++i)
          extents.extents[i] = Extent{r.Be16(data + 4 * i), r.Be16(data + 4 * i + 2)};
        if (r.failed() || forkType != 0) return;
        volume.overflowExtents.emplace(key, extents);
      },
      [dataAt](ByteView node, std::size_t o) { return dataAt(node.U8(o)) + 12; },
      [&](ByteView node, std::size_t a, std::size_t b) {
        ScanHfsExtentSlack(volume, node, a, b, blocks);
      });
}

void LoadOverflowExtents(HfsVolume& volume, SectorReader& reader) {
  LoadOverflowWith(volume, reader, &ReadFork, &ParseOverflowNodes);
}

void LoadOverflowExtentsHfs(HfsVolume& volume, SectorReader& reader) {
  LoadOverflowWith(volume, reader, &ReadForkHfs, &ParseOverflowNodesHfs);
}

}  // namespace mendora
