#include <algorithm>
#include <limits>
#include <vector>

#include "device/operation.h"
#include "hfsplus/analyse.h"
#include "hfsplus/btree_node.h"
#include "hfsplus/hfs_text.h"

namespace mendora {

namespace {

using ForkReader = std::uint32_t (*)(HfsVolume&, SectorReader&, const CatalogNode&, void*,
                                     std::uint64_t, std::uint32_t);
using RecordParser = void (*)(HfsVolume&, ByteView);

enum CatalogRecordType : std::uint16_t { kFolderRecord = 1, kFileRecord = 2 };

// A fork can never be longer than the volume, nor reach past the medium's end: a damaged
// header may claim a volume far larger than the medium that holds it.
std::uint64_t VolumeLimit(const HfsVolume& volume, std::uint64_t size) {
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

void Walk(HfsVolume& volume, SectorReader& reader, ForkReader readFork, RecordParser parse) {
  const std::uint64_t size = VolumeLimit(volume, volume.catalogFork.size);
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

// Calls take(record) for each record of each height-1 leaf node of nodeSize bytes in
// buffer; polls the cancel request after every node.
template <typename Take>
void ForEachCatalogRecord(ByteView buffer, std::uint32_t nodeSize, Take take) {
  if (nodeSize <= kNodeDescriptorBytes) return;
  const std::size_t nodes = buffer.size() / nodeSize;
  for (std::size_t j = 0; j < nodes; ++j) {
    const ByteView node = buffer.Sub(j * nodeSize, nodeSize);
    const NodeDescriptor d = ReadNodeDescriptor(node);
    if (d.kind == kLeafNode && d.height == 1) {
      for (std::uint16_t i = 0; i < d.recordCount; ++i) {
        const ByteView record = NodeRecord(node, i, d.recordCount);
        if (!record.failed()) take(record);
      }
    }
    if (CancelRequested()) return;
  }
}

bool SameExtents(const std::vector<Extent>& a, const std::vector<Extent>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// HFS Plus key: length u16 at 0, parent u32 at 2, name length u16 at 6, UTF-16BE name at 8;
// the data (type i16 first) at key length + 2.
void ParsePlusRecord(HfsVolume& volume, const ByteView& r) {
  const std::size_t nameUnits = r.Be16(6);
  if (nameUnits < 1 || nameUnits > 255 || !r.Contains(8, 2 * nameUnits)) return;
  const ByteView data = r.From(std::size_t{r.Be16(0)} + 2);
  CatalogNode node;
  node.parentId = r.Be32(2);
  const std::uint16_t type = data.Be16(0);
  if (type == kFolderRecord) {
    node.kind = kKindFolder;
  } else if (type == kFileRecord) {
    node.kind = kKindFile;
  } else {
    return;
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
  if (data.failed() || r.failed()) return;
  node.name.reserve(nameUnits);
  for (std::size_t u = 0; u < nameUnits; ++u) {
    const auto unit = static_cast<char16_t>(r.Be16(8 + 2 * u));
    if (unit != 0) node.name.push_back(unit);
  }
  if (node.name.empty()) return;
  AddRecord(volume, node);
}

// HFS key: length u8 at 0, parent u32 at 2, name length u8 at 6, MacRoman name at 7; the
// data (type u8 first) at the next even offset after the key.
void ParseHfsRecord(HfsVolume& volume, const ByteView& r) {
  const std::size_t keyLength = r.U8(0);
  const std::size_t nameBytes = r.U8(6);
  if (nameBytes < 1 || nameBytes > 31 || !r.Contains(7, nameBytes)) return;
  const ByteView data = r.From(keyLength % 2 == 0 ? keyLength + 2 : keyLength + 1);
  CatalogNode node;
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
    return;
  }
  if (data.failed() || r.failed()) return;
  std::string_view name(reinterpret_cast<const char*>(r.data()) + 7, nameBytes);
  name.remove_prefix(std::min(name.find_first_not_of('\0'), name.size()));
  name = name.substr(0, name.find('\0'));
  if (name.empty()) return;
  node.name = MacRomanToText(name);
  AddRecord(volume, node);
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
  ForEachCatalogRecord(buffer, nodeSize,
                       [&volume](const ByteView& r) { ParsePlusRecord(volume, r); });
}

void ParseCatalogNodesHfs(HfsVolume& volume, ByteView buffer) {
  ForEachCatalogRecord(buffer, volume.catalogNodeSize,
                       [&volume](const ByteView& r) { ParseHfsRecord(volume, r); });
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
