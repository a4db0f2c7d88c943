#include "hfsplus/catalog_walk.h"

#include <algorithm>
#include <array>
#include <vector>

#include "device/operation/operation.h"
#include "hfsplus/btree_node.h"
#include "hfsplus/hfs_text.h"
#include "hfsplus/node_slack.h"

namespace mendora {

namespace {

using ForkReader = std::uint32_t (*)(HfsVolume&, SectorReader&, const CatalogNode&, void*,
                                     std::uint64_t, std::uint32_t);
using RecordParser = void (*)(HfsVolume&, ByteView);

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

template <std::size_t N>
void AddUsedExtents(const std::array<Extent, N>& extents, CatalogNode& node) {
  for (const Extent& x : extents)
    if (x.startBlock != 0 && x.blockCount != 0) node.extents.push_back(x);
}

constexpr auto kFolderType = static_cast<std::uint16_t>(CatalogRecordType::Folder);
constexpr auto kFileType = static_cast<std::uint16_t>(CatalogRecordType::File);

// An HFS Plus folder or file record: key, then its data. False when r holds no folder or file
// record or does not hold all of it. A file record that is a hard link (file type 'hlnk',
// creator 'hfs+') notes its indirect file's number, kept in the BSD info's special field.
bool DecodePlus(HfsVolume& volume, const ByteView& r, CatalogNode& node) {
  namespace k = plus_catalog_key;
  const PlusCatalogKey key = DecodePlusCatalogKey(r);
  const std::size_t nameUnits = key.nodeNameLength;
  if (nameUnits < 1 || nameUnits > k::kNameMaxUnits || !r.Contains(k::nodeName, 2 * nameUnits)) return false;
  const ByteView data = r.From(PlusDataOffset(key.keyLength));
  node.parentId = key.parentID;
  const PlusCatalogRecord fields = DecodePlusCatalogRecord(data);
  const bool file = fields.recordType == kFileType;
  if (!file && fields.recordType != kFolderType) return false;
  node.kind = file ? kKindFile : kKindFolder;
  node.cnid = fields.id;
  node.createTime = fields.createDate;
  node.modifyTime = fields.contentModDate;
  if (file) {
    node.size = fields.dataFork.logicalSize;
    AddUsedExtents(fields.dataFork.extents, node);
    node.compressed = (fields.ownerFlags & kCompressedOwnerFlag) != 0;
  }
  if (data.failed() || r.failed()) return false;
  node.name.reserve(nameUnits);
  for (std::size_t u = 0; u < nameUnits; ++u) {
    const auto unit = static_cast<char16_t>(r.Be16(k::nodeName + 2 * u));
    if (unit != 0) node.name.push_back(unit);
  }
  if (node.name.empty()) return false;
  if (file && fields.fdType == kHardLinkFileType && fields.fdCreator == kHardLinkCreator)
    volume.hardLinks[node.cnid] = fields.special;
  return true;
}

// A classic HFS folder or file record: key, then its data on the next even offset.
bool DecodeHfsRecord(const ByteView& r, CatalogNode& node) {
  namespace k = classic_catalog_key;
  const ClassicCatalogKey key = DecodeClassicCatalogKey(r);
  const std::size_t nameBytes = key.nameLength;
  if (nameBytes < 1 || nameBytes > k::kNameMaxBytes || !r.Contains(k::ckrCName + 1, nameBytes)) return false;
  const ByteView data = r.From(ClassicDataOffset(key.ckrKeyLen));
  node.parentId = key.ckrParID;
  const ClassicCatalogRecord fields = DecodeClassicCatalogRecord(data);
  if (fields.cdrType == kFolderType) {
    node.kind = kKindFolder;
  } else if (fields.cdrType == kFileType) {
    node.kind = kKindFile;
    node.size = fields.filLgLen;
    AddUsedExtents(fields.filExtRec, node);
  } else {
    return false;
  }
  node.cnid = fields.id;
  node.createTime = fields.createDate;
  node.modifyTime = fields.modifyDate;
  if (data.failed() || r.failed()) return false;
  std::string_view name = r.Chars(k::ckrCName + 1, nameBytes);
  name.remove_prefix(std::min(name.find_first_not_of('\0'), name.size()));
  name = name.substr(0, name.find('\0'));
  if (name.empty()) return false;
  node.name = MacRomanToText(name);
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
  namespace r = plus_catalog_record;
  namespace t = plus_catalog_thread;
  const std::size_t data = offset + PlusDataOffset(node.Be16(offset + plus_catalog_key::keyLength));
  const std::size_t key = data - offset;
  switch (static_cast<CatalogRecordType>(node.Be16(data + r::recordType))) {
    case CatalogRecordType::Folder: return key + r::kFolderBytes;
    case CatalogRecordType::File: return key + r::kFileBytes;
    case CatalogRecordType::FolderThread:
    case CatalogRecordType::FileThread:
      return key + t::nodeName + 2 * std::size_t{node.Be16(data + t::nodeNameLength)};
  }
  return 0;
}

std::size_t HfsRecordLength(ByteView node, std::size_t offset) {
  namespace r = classic_catalog_record;
  const std::size_t data = offset + ClassicDataOffset(node.U8(offset + classic_catalog_key::ckrKeyLen));
  const std::size_t key = data - offset;
  switch (static_cast<CatalogRecordType>(node.U8(data + r::cdrType))) {
    case CatalogRecordType::Folder: return key + r::kFolderBytes;
    case CatalogRecordType::File: return key + r::kFileBytes;
    case CatalogRecordType::FolderThread:
    case CatalogRecordType::FileThread: return key + r::kThreadBytes;
  }
  return 0;
}

// The shortest whole records: a folder record under a key of a 1-unit (1-byte) name.
constexpr std::size_t kPlusShortestRecord =
    PlusDataOffset(plus_catalog_key::KeyLengthFor(1)) + plus_catalog_record::kFolderBytes;
constexpr std::size_t kHfsShortestRecord =
    ClassicDataOffset(classic_catalog_key::KeyLengthFor(1)) + classic_catalog_record::kFolderBytes;

// A file record's data fork: every extent inside the volume, the extents' blocks within the
// fork's own block count, the logical size within what those blocks hold.
bool PlausiblePlusFork(ByteView node, std::size_t data, const VolumeBlocks& blocks) {
  const PlusForkData fork = DecodePlusForkData(node, data + plus_catalog_record::dataFork);
  const std::uint64_t total = fork.totalBlocks;
  std::uint64_t sum = 0;
  for (const Extent& e : fork.extents) {
    if (!ExtentInside(e.startBlock, e.blockCount, blocks)) return false;
    sum += e.blockCount;
  }
  return sum <= total && (blocks.size == 0 || fork.logicalSize <= total * blocks.size);
}

// Classic HFS keeps the fork's physical length instead of a block count.
bool PlausibleHfsFork(ByteView node, std::size_t data, const VolumeBlocks& blocks) {
  namespace r = classic_catalog_record;
  const std::uint64_t logical = node.Be32(data + r::filLgLen);
  const std::uint64_t physical = node.Be32(data + r::filPyLen);
  std::uint64_t sum = 0;
  for (const Extent& e : DecodeClassicExtentRecord(node, data + r::filExtRec)) {
    if (!ExtentInside(e.startBlock, e.blockCount, blocks)) return false;
    sum += e.blockCount;
  }
  if (blocks.size == 0) return logical <= physical;
  const std::uint64_t total = physical / blocks.size;
  return sum <= total && logical <= total * blocks.size;
}

// Every 2-byte-aligned position of [start, end) that begins a whole folder or file record:
// key length 6 + 2 x name length, name length 1 to 255, parent not 0.
void ScanPlusSlack(HfsVolume& volume, ByteView node, std::size_t start, std::size_t end,
                   const VolumeBlocks& blocks) {
  namespace k = plus_catalog_key;
  for (std::size_t p = start + (start & 1); p + kPlusShortestRecord <= end; p += 2) {
    const std::size_t units = node.Be16(p + k::nodeNameLength);
    if (units - 1 > k::kNameMaxUnits - 1) continue;
    const std::size_t key = node.Be16(p + k::keyLength);
    if (key != k::KeyLengthFor(units) || node.Be32(p + k::parentID) == 0) continue;
    const std::size_t data = p + PlusDataOffset(key);
    const std::uint16_t type = node.Be16(data + plus_catalog_record::recordType);
    const std::size_t bytes = type == kFolderType ? plus_catalog_record::kFolderBytes
                              : type == kFileType ? plus_catalog_record::kFileBytes
                                                  : 0;
    if (bytes == 0 || data + bytes > end) continue;
    if (type == kFileType && !PlausiblePlusFork(node, data, blocks)) continue;
    QueueSlack<&DecodePlus>(volume, node.Sub(p, data + bytes - p));
    p = data + bytes - 2;
  }
}

// Every byte position of [start, end): key length 6 + name length, name length 1 to 31.
void ScanHfsSlack(HfsVolume& volume, ByteView node, std::size_t start, std::size_t end,
                  const VolumeBlocks& blocks) {
  namespace k = classic_catalog_key;
  for (std::size_t p = start; p + kHfsShortestRecord <= end; ++p) {
    const std::size_t length = node.U8(p + k::ckrCName);
    if (length - 1 > k::kNameMaxBytes - 1) continue;
    const std::size_t key = node.U8(p + k::ckrKeyLen);
    if (key != k::KeyLengthFor(length) || node.Be32(p + k::ckrParID) == 0) continue;
    const std::size_t data = p + ClassicDataOffset(key);
    const std::uint8_t type = node.U8(data + classic_catalog_record::cdrType);
    const std::size_t bytes = type == kFolderType ? classic_catalog_record::kFolderBytes
                              : type == kFileType ? classic_catalog_record::kFileBytes
                                                  : 0;
    if (bytes == 0 || data + bytes > end) continue;
    if (type == kFileType && !PlausibleHfsFork(node, data, blocks)) continue;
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
