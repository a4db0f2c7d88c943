#include "hfsplus/btree_check.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "device/fs_identify.h"
#include "device/operation/operation.h"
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
  (tree == BTreeFile::Catalog ? volume.catalogNodeSize : volume.extentsNodeSize) = HeaderNodeSize(node);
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

// The number of overflow records under one file ID.
std::size_t RecordsOf(const HfsVolume& volume, std::uint32_t fileId) {
  const auto& map = volume.overflowExtents;
  return static_cast<std::size_t>(std::distance(map.lower_bound(OverflowKey{fileId, 0}),
                                                map.lower_bound(OverflowKey{fileId + 1, 0})));
}

// At most this many reads of the extents file follow records of its own.
constexpr int kMaxOverflowPasses = 32;

// Slack records go in after every listed one, so they only fill keys no listed record holds.
// An extents file grown past the extents its header gives (hfsutils does so on a crowded
// classic HFS volume) is mapped further by records of its own file ID in the nodes read
// before: it is read again while a pass adds such records.
void LoadOverflowWith(HfsVolume& volume, SectorReader& reader, ForkReader readFork,
                      NodeParser parse) {
  const std::uint32_t self = volume.extentsFork.cnid;
  std::size_t own = RecordsOf(volume, self);
  for (int pass = 0; pass < kMaxOverflowPasses; ++pass) {
    volume.slackExtents.clear();
    LoadOverflowChunks(volume, reader, readFork, parse);
    const std::size_t now = RecordsOf(volume, self);
    if (now == own || CancelRequested()) break;
    own = now;
  }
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

// A whole extents leaf record: key and extent record.
constexpr std::size_t kPlusExtentLeafBytes = plus_extent_key::kBytes + kPlusExtentRecordBytes;
constexpr std::size_t kHfsExtentLeafBytes = classic_extent_key::kBytes + kClassicExtentRecordBytes;

// The extents of a record as an overflow entry; false when one lies outside the volume.
template <std::size_t N>
bool InsideExtents(const std::array<Extent, N>& record, const VolumeBlocks& blocks, ExtentRecord& extents) {
  for (std::size_t i = 0; i < N; ++i) {
    extents.extents[i] = record[i];
    if (!ExtentInside(record[i].startBlock, record[i].blockCount, blocks)) return false;
  }
  return true;
}

// Slack extents records: the one key length, data fork, a file ID and a start block, every
// extent inside the volume and the first one not empty.
void ScanPlusExtentSlack(HfsVolume& volume, ByteView node, std::size_t start, std::size_t end,
                         const VolumeBlocks& blocks) {
  namespace k = plus_extent_key;
  for (std::size_t p = start + (start & 1); p + kPlusExtentLeafBytes <= end; p += 2) {
    // The fork type and the pad byte after it are both 0.
    if (node.Be16(p + k::keyLength) != k::kKeyLength || node.Be16(p + k::forkType) != 0) continue;
    const ExtentKey found = DecodePlusExtentKey(node.From(p));
    const OverflowKey key{found.fileID, found.startBlock};
    const PlusExtentRecord record = DecodePlusExtentRecord(node, p + found.dataOffset);
    if (key.fileId == 0 || key.startBlock == 0 || record[0].blockCount == 0) continue;
    ExtentRecord extents;
    if (!InsideExtents(record, blocks, extents)) continue;
    volume.slackExtents.emplace_back(key, extents);
    p += kPlusExtentLeafBytes - 2;
  }
}

void ScanHfsExtentSlack(HfsVolume& volume, ByteView node, std::size_t start, std::size_t end,
                        const VolumeBlocks& blocks) {
  namespace k = classic_extent_key;
  for (std::size_t p = start; p + kHfsExtentLeafBytes <= end; ++p) {
    if (node.U8(p + k::xkrKeyLen) != k::kKeyLength || node.U8(p + k::xkrFkType) != kDataForkType) continue;
    const ExtentKey found = DecodeClassicExtentKey(node.From(p));
    const OverflowKey key{found.fileID, found.startBlock};
    const ClassicExtentRecord record = DecodeClassicExtentRecord(node, p + found.dataOffset);
    if (key.fileId == 0 || key.startBlock == 0 || record[0].blockCount == 0) continue;
    ExtentRecord extents;
    if (!InsideExtents(record, blocks, extents)) continue;
    volume.slackExtents.emplace_back(key, extents);
    p += kHfsExtentLeafBytes - 1;
  }
}

}  // namespace

int CheckHeaderNode(HfsVolume& volume, SectorReader& reader, BTreeFile tree, std::string* why) {
  return CheckHeaderNodeWith(volume, reader, tree, &ReadFork, kHfsSectorBytes, why);
}

int CheckHeaderNodeHfs(HfsVolume& volume, SectorReader& reader, BTreeFile tree, std::string* why) {
  return CheckHeaderNodeWith(volume, reader, tree, &ReadForkHfs, kHfsSectorBytes, why);
}

bool IsHeaderNode(std::span<const std::uint8_t> node, std::uint32_t sectorSize) {
  const ByteView view(node);
  return view.Contains(0, kNodeDescriptorBytes) && ReadNodeDescriptor(view).backwardLink == 0 &&
         HeaderNodeRulesHold(view, sectorSize);
}

// The data-fork record r of an extents leaf node, by its key's file and start block.
template <typename Key, typename Record>
void AddOverflowRecord(HfsVolume& volume, const ByteView& r, Key decodeKey, Record decodeRecord) {
  const ExtentKey found = decodeKey(r);
  const auto record = decodeRecord(r, found.dataOffset);
  if (r.failed() || found.forkType != kDataForkType) return;
  ExtentRecord extents;
  std::copy(record.begin(), record.end(), extents.extents);
  volume.overflowExtents.emplace(OverflowKey{found.fileID, found.startBlock}, extents);
}

void ParseOverflowNodes(HfsVolume& volume, ByteView buffer) {
  const VolumeBlocks blocks = VolumeBlocksOf(volume);
  ForEachLeafRecord(
      volume, buffer,
      [&volume](const ByteView& r) {
        AddOverflowRecord(volume, r, DecodePlusExtentKey, DecodePlusExtentRecord);
      },
      [](ByteView node, std::size_t o) {
        return PlusDataOffset(node.Be16(o + plus_extent_key::keyLength)) + kPlusExtentRecordBytes;
      },
      [&](ByteView node, std::size_t a, std::size_t b) {
        ScanPlusExtentSlack(volume, node, a, b, blocks);
      });
}

void ParseOverflowNodesHfs(HfsVolume& volume, ByteView buffer) {
  const VolumeBlocks blocks = VolumeBlocksOf(volume);
  ForEachLeafRecord(
      volume, buffer,
      [&volume](const ByteView& r) {
        AddOverflowRecord(volume, r, DecodeClassicExtentKey, DecodeClassicExtentRecord);
      },
      [](ByteView node, std::size_t o) {
        return ClassicDataOffset(node.U8(o + classic_extent_key::xkrKeyLen)) + kClassicExtentRecordBytes;
      },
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
