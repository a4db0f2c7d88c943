#include <algorithm>
#include <vector>

#include "device/operation.h"
#include "hfsplus/analyse.h"
#include "hfsplus/btree_node.h"
#include "hfsplus/hfs_text.h"
#include "hfsplus/node_slack.h"

namespace mendora {

namespace {

using ForkReader = std::uint32_t (*)(HfsVolume&, SectorReader&, const CatalogNode&, void*,
                                     std::uint64_t, std::uint32_t);
using RecordParser = void (*)(HfsVolume&, ByteView);

enum CatalogRecordType : std::uint16_t { kFolderRecord = 1, kFileRecord = 2 };

void WalkChunks(HfsVolume& volume, SectorReader& reader, ForkReader readFork,
                RecordParser parse) {
  const std::uint64_t size = ClampToVolume(volume, volume.catalogFork.size);
  const std::uint64_t chunks64 = size / kChunkBytes;
  const auto chunks = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunks64, UINT32_MAX));
  const auto rest = static_cast<std::uint32_t>(size % kChunkBytes);
  if (size == 0) return;
  std::vector<std::uint8_t> buffer(chunks > 0 ? kChunkBytes : rest);
  SendProgressRange(volume.progressReceiver, chunks);
  for (std::uint32_t i = 0; i < chunks; ++i) {
    SendProgressPosition(volume.progressReceiver, i);
    // The extents end before a chunk that gets nothing, and so before every later one.
    if (readFork(volume, reader, volume.catalogFork, buffer.data(),
                 std::uint64_t{i} * kChunkBytes, kChunkBytes) == 0)
      return;
    parse(volume, ByteView(buffer.data(), kChunkBytes));
    if (CancelRequested()) return;
  }
  if (rest == 0 || CancelRequested()) return;
  if (readFork(volume, reader, volume.catalogFork, buffer.data(),
               std::uint64_t{chunks} * kChunkBytes, rest) > 0)
    parse(volume, ByteView(buffer.data(), rest));
}

void Walk(HfsVolume& volume, SectorReader& reader, ForkReader readFork, RecordParser parse) {
  volume.slackRecords.clear();
  WalkChunks(volume, reader, readFork, parse);
  AddSlackRecords(volume);
}

// Calls take(record) for each record of each height-1 leaf node of nodeSize bytes in
// buffer, then, when slack is examined, examineSlack(node, recordCount, spans); polls the
// cancel request after every node.
template <typename Take, typename Slack>
void ForEachCatalogRecord(HfsVolume& volume, ByteView buffer, std::uint32_t nodeSize, Take take,
                          Slack examineSlack) {
  if (nodeSize <= kNodeDescriptorBytes) return;
  const std::size_t nodes = buffer.size() / nodeSize;
  SlackSpans spans;
  for (std::size_t j = 0; j < nodes; ++j) {
    const ByteView node = buffer.Sub(j * nodeSize, nodeSize);
    const NodeDescriptor d = ReadNodeDescriptor(node);
    if (d.kind == kLeafNode && d.height == 1) {
      const std::uint16_t count = ListedRecordCount(node, d.recordCount);
      for (std::uint16_t i = 0; i < count; ++i) {
        const ByteView record = NodeRecord(node, i, count);
        if (!record.failed()) take(record);
      }
      if (volume.examineSlack) examineSlack(node, count, spans);
    }
    if (CancelRequested()) return;
  }
}

bool SameExtents(const std::vector<Extent>& a, const std::vector<Extent>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// HFS Plus key: length u16 at 0, parent u32 at 2, name length u16 at 6, UTF-16BE name at 8;
// the data (type i16 first) at key length + 2. False when r holds no folder or file record.
bool DecodePlusRecord(const ByteView& r, CatalogNode& node) {
  const std::size_t nameUnits = r.Be16(6);
  if (nameUnits < 1 || nameUnits > 255 || !r.Contains(8, 2 * nameUnits)) return false;
  const ByteView data = r.From(std::size_t{r.Be16(0)} + 2);
  node.parentId = r.Be32(2);
  const std::uint16_t type = data.Be16(0);
  if (type == kFolderRecord) {
    node.kind = kKindFolder;
  } else if (type == kFileRecord) {
    node.kind = kKindFile;
  } else {
    return false;
  }
  node.cnid = data.Be32(8);
  node.createTime = data.Be32(12);
  node.modifyTime = data.Be32(16);
  if (type == kFileRecord) {
    node.size = data.Be64(88);
    for (std::size_t e = 0; e < 8; ++e) {
      const Extent x{data.Be32(104 + 8 * e), data.Be32(108 + 8 * e)};
      if (x.startBlock != 0 && x.blockCount != 0) node.extents.push_back(x);
    }
  }
  if (data.failed() || r.failed()) return false;
  node.name.reserve(nameUnits);
  for (std::size_t u = 0; u < nameUnits; ++u) {
    const auto unit = static_cast<char16_t>(r.Be16(8 + 2 * u));
    if (unit != 0) node.name.push_back(unit);
  }
  return !node.name.empty();
}

// HFS key: length u8 at 0, parent u32 at 2, name length u8 at 6, MacRoman name at 7; the
// data (type u8 first) at the next even offset after the key.
bool DecodeHfsRecord(const ByteView& r, CatalogNode& node) {
  const std::size_t keyLength = r.U8(0);
  const std::size_t nameBytes = r.U8(6);
  if (nameBytes < 1 || nameBytes > 31 || !r.Contains(7, nameBytes)) return false;
  const ByteView data = r.From(keyLength % 2 == 0 ? keyLength + 2 : keyLength + 1);
  node.parentId = r.Be32(2);
  const std::uint8_t type = data.U8(0);
  if (type == kFolderRecord) {
    node.kind = kKindFolder;
    node.cnid = data.Be32(6);
    node.createTime = data.Be32(10);
    node.modifyTime = data.Be32(14);
  } else if (type == kFileRecord) {
    node.kind = kKindFile;
    node.cnid = data.Be32(20);
    node.size = data.Be32(26);
    node.createTime = data.Be32(44);
    node.modifyTime = data.Be32(48);
    for (std::size_t e = 0; e < 3; ++e) {
      const Extent x{data.Be16(74 + 4 * e), data.Be16(76 + 4 * e)};
      if (x.startBlock != 0 && x.blockCount != 0) node.extents.push_back(x);
    }
  } else {
    return false;
  }
  if (data.failed() || r.failed()) return false;
  std::string_view name(reinterpret_cast<const char*>(r.data()) + 7, nameBytes);
  name.remove_prefix(std::min(name.find_first_not_of('\0'), name.size()));
  name = name.substr(0, name.find('\0'));
  if (name.empty()) return false;
  node.name = MacRomanToText(name);
  return true;
}

// An HFS Plus file record that is a hard link (file type 'hlnk', creator 'hfs+') notes its
// indirect file's number, kept in the BSD info's special field.
void NoteHardLink(HfsVolume& volume, const ByteView& r, const CatalogNode& node) {
  if (node.kind != kKindFile) return;
  const ByteView data = r.From(std::size_t{r.Be16(0)} + 2);
  if (data.Be32(48) == 0x686C6E6B && data.Be32(52) == 0x6866732B && !data.failed())
    volume.hardLinks[node.cnid] = data.Be32(44);
}

bool DecodePlus(HfsVolume& volume, const ByteView& r, CatalogNode& node) {
  if (!DecodePlusRecord(r, node)) return false;
  NoteHardLink(volume, r, node);
  return true;
}
bool DecodeHfs(HfsVolume&, const ByteView& r, CatalogNode& node) { return DecodeHfsRecord(r, node); }

template <bool (*Decode)(HfsVolume&, const ByteView&, CatalogNode&)>
void AddListed(HfsVolume& volume, const ByteView& r) {
  CatalogNode node;
  if (Decode(volume, r, node)) AddRecord(volume, node);
}

// Queues the record at r, found in slack, as kind 1 or 2.
template <bool (*Decode)(HfsVolume&, const ByteView&, CatalogNode&)>
void QueueSlack(HfsVolume& volume, const ByteView& r) {
  CatalogNode node;
  if (!Decode(volume, r, node)) return;
  node.kind = node.kind == kKindFolder ? kKindFolderMarked : kKindFileMarked;
  volume.slackRecords.push_back(std::move(node));
}

// Bytes of the HFS Plus catalog record at offset (key, type and data); 0 for another type.
std::size_t PlusRecordLength(ByteView node, std::size_t offset) {
  const std::size_t data = offset + node.Be16(offset) + 2;
  switch (node.Be16(data)) {
    case 1: return data - offset + 88;
    case 2: return data - offset + 248;
    case 3:
    case 4: return data - offset + 10 + 2 * std::size_t{node.Be16(data + 8)};
    default: return 0;
  }
}

std::size_t HfsRecordLength(ByteView node, std::size_t offset) {
  const std::size_t key = node.U8(offset);
  const std::size_t data = offset + (key % 2 == 0 ? key + 2 : key + 1);
  switch (node.U8(data)) {
    case 1: return data - offset + 70;
    case 2: return data - offset + 102;
    case 3:
    case 4: return data - offset + 46;
    default: return 0;
  }
}

constexpr std::size_t kPlusFolderBytes = 88;
constexpr std::size_t kPlusFileBytes = 248;
constexpr std::size_t kPlusShortestRecord = 10 + kPlusFolderBytes;  // key of a 1-unit name
constexpr std::size_t kHfsFolderBytes = 70;
constexpr std::size_t kHfsFileBytes = 102;
constexpr std::size_t kHfsShortestRecord = 8 + kHfsFolderBytes;

// A file record's data fork: every extent inside the volume, the extents' blocks within the
// fork's own block count, the logical size within what those blocks hold.
bool PlausiblePlusFork(ByteView node, std::size_t data, const VolumeBlocks& blocks) {
  const std::uint64_t logical = node.Be64(data + 88);
  const std::uint64_t total = node.Be32(data + 100);
  std::uint64_t sum = 0;
  for (std::size_t e = 0; e < 8; ++e) {
    const std::uint64_t start = node.Be32(data + 104 + 8 * e);
    const std::uint64_t count = node.Be32(data + 108 + 8 * e);
    if (!ExtentInside(start, count, blocks)) return false;
    sum += count;
  }
  return sum <= total && (blocks.size == 0 || logical <= total * blocks.size);
}

// Classic HFS keeps the fork's physical length instead of a block count.
bool PlausibleHfsFork(ByteView node, std::size_t data, const VolumeBlocks& blocks) {
  const std::uint64_t logical = node.Be32(data + 26);
  const std::uint64_t physical = node.Be32(data + 30);
  std::uint64_t sum = 0;
  for (std::size_t e = 0; e < 3; ++e) {
    const std::uint64_t start = node.Be16(data + 74 + 4 * e);
    const std::uint64_t count = node.Be16(data + 76 + 4 * e);
    if (!ExtentInside(start, count, blocks)) return false;
    sum += count;
  }
  if (blocks.size == 0) return logical <= physical;
  const std::uint64_t total = physical / blocks.size;
  return sum <= total && logical <= total * blocks.size;
}

// Every 2-byte-aligned position of [start, end) that begins a whole folder or file record:
// key length 6 + 2 x name length, name length 1 to 255, parent not 0.
void ScanPlusSlack(HfsVolume& volume, ByteView node, std::size_t start, std::size_t end,
                   const VolumeBlocks& blocks) {
  for (std::size_t p = start + (start & 1); p + kPlusShortestRecord <= end; p += 2) {
    const std::size_t units = node.Be16(p + 6);
    if (units - 1 > 254) continue;
    const std::size_t key = node.Be16(p);
    if (key != 6 + 2 * units || node.Be32(p + 2) == 0) continue;
    const std::size_t data = p + key + 2;
    const std::uint16_t type = node.Be16(data);
    const std::size_t bytes = type == kFolderRecord ? kPlusFolderBytes
                              : type == kFileRecord ? kPlusFileBytes
                                                    : 0;
    if (bytes == 0 || data + bytes > end) continue;
    if (type == kFileRecord && !PlausiblePlusFork(node, data, blocks)) continue;
    QueueSlack<&DecodePlus>(volume, node.Sub(p, data + bytes - p));
    p = data + bytes - 2;
  }
}

// Every byte position of [start, end): key length 6 + name length, name length 1 to 31.
void ScanHfsSlack(HfsVolume& volume, ByteView node, std::size_t start, std::size_t end,
                  const VolumeBlocks& blocks) {
  for (std::size_t p = start; p + kHfsShortestRecord <= end; ++p) {
    const std::size_t length = node.U8(p + 6);
    if (length - 1 > 30) continue;
    const std::size_t key = node.U8(p);
    if (key != 6 + length || node.Be32(p + 2) == 0) continue;
    const std::size_t data = p + (key % 2 == 0 ? key + 2 : key + 1);
    const std::uint8_t type = node.U8(data);
    const std::size_t bytes = type == kFolderRecord ? kHfsFolderBytes
                              : type == kFileRecord ? kHfsFileBytes
                                                    : 0;
    if (bytes == 0 || data + bytes > end) continue;
    if (type == kFileRecord && !PlausibleHfsFork(node, data, blocks)) continue;
    QueueSlack<&DecodeHfs>(volume, node.Sub(p, data + bytes - p));
    p = data + bytes - 1;
  }
}

}  // namespace

void WalkCatalog(HfsVolume& volume, SectorReader& reader) {
  Walk(volume, reader, &ReadFork, &ParseCatalogNodes);
}

void WalkCatalogHfs(HfsVolume& volume, SectorReader& reader) {
  Walk(volume, reader, &ReadForkHfs, &ParseCatalogNodesHfs);
}

void ParseCatalogNodes(HfsVolume& volume, ByteView buffer) {
  ParseCatalogNodesSized(volume, buffer, volume.catalogNodeSize);
}

void ParseCatalogNodesSized(HfsVolume& volume, ByteView buffer, std::uint32_t nodeSize) {
  const VolumeBlocks blocks = VolumeBlocksOf(volume);
  ForEachCatalogRecord(
      volume, buffer, nodeSize, [&volume](const ByteView& r) { AddListed<&DecodePlus>(volume, r); },
      [&](ByteView node, std::uint16_t count, SlackSpans& spans) {
        ForEachSlackRun(
            node, count, spans, [&node](std::size_t o) { return PlusRecordLength(node, o); },
            [&](std::size_t a, std::size_t b) { ScanPlusSlack(volume, node, a, b, blocks); });
      });
}

void ParseCatalogNodesHfs(HfsVolume& volume, ByteView buffer) {
  const VolumeBlocks blocks = VolumeBlocksOf(volume);
  ForEachCatalogRecord(
      volume, buffer, volume.catalogNodeSize,
      [&volume](const ByteView& r) { AddListed<&DecodeHfs>(volume, r); },
      [&](ByteView node, std::uint16_t count, SlackSpans& spans) {
        ForEachSlackRun(
            node, count, spans, [&node](std::size_t o) { return HfsRecordLength(node, o); },
            [&](std::size_t a, std::size_t b) { ScanHfsSlack(volume, node, a, b, blocks); });
      });
}

void AddSlackRecords(HfsVolume& volume) {
  for (const CatalogNode& record : volume.slackRecords) {
    const auto [first, last] = volume.records.equal_range(record.cnid);
    bool present = false;
    for (auto it = first; it != last && !present; ++it) {
      const CatalogNode& old = it->second;
      present = old.parentId == record.parentId && old.name == record.name &&
                (IsFolderKind(record.kind) ||
                 (old.size == record.size && SameExtents(old.extents, record.extents)));
    }
    if (!present) volume.records.emplace_hint(last, record.cnid, record);
  }
  volume.slackRecords.clear();
  volume.slackRecords.shrink_to_fit();
}

bool AddRecord(HfsVolume& volume, const CatalogNode& record) {
  const auto [first, last] = volume.records.equal_range(record.cnid);
  for (auto it = first; it != last; ++it) {
    const CatalogNode& old = it->second;
    if (old.kind != record.kind || old.parentId != record.parentId || old.name != record.name)
      continue;
    if (record.kind != kKindFile) return false;
    if (old.size == record.size && SameExtents(old.extents, record.extents)) return false;
  }
  volume.records.emplace_hint(last, record.cnid, record);
  return true;
}

}  // namespace mendora
