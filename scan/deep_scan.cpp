#include "scan/deep_scan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "device/fs_identify.h"
#include "device/hfs_flavour.h"
#include "device/hfs_layout.h"
#include "device/operation/operation.h"
#include "device/operation/report.h"
#include "hfsplus/read_span.h"
#include "scan/file_type_scan.h"
#include "scan/partition_name.h"
#include "scan/scan_read.h"

namespace mendora {

namespace {

constexpr std::uint32_t kChunk = kDeepScanChunkBytes;
constexpr int kNodeSizeSteps = 7;

inline std::uint32_t Be32At(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline std::size_t Be16At(const std::uint8_t* p) { return (std::size_t{p[0]} << 8) | p[1]; }

// The node's offset table, read as one of nodeSize bytes, lists its records in rising order
// from the descriptor's end, the free space's offset (the entry after the last record's)
// before the table.
bool OffsetTableFits(const std::uint8_t* n, std::size_t nodeSize) {
  const std::size_t count = Be16At(n + node_descriptor::numRecords);
  const std::size_t table = 2 * (count + 1);
  if (kNodeDescriptorBytes + table > nodeSize) return false;
  std::size_t previous = Be16At(n + RecordOffsetEntry(nodeSize, 0));
  for (std::size_t i = 1; i <= count; ++i) {
    const std::size_t offset = Be16At(n + RecordOffsetEntry(nodeSize, i));
    if (offset <= previous || offset > nodeSize - table) return false;
    previous = offset;
  }
  return true;
}

}  // namespace

std::size_t FindLeafNodes(LeafNodeSet& nodes, const std::uint8_t* buffer, std::size_t length,
                          std::size_t available, std::uint64_t offset, std::uint32_t stepSize,
                          std::uint32_t unit) {
  namespace d = node_descriptor;
  constexpr std::size_t kHeightEnd = d::height + 1;
  std::size_t inserted = 0;
  if (stepSize == 0 || unit == 0 || available < kHeightEnd) return 0;
  const std::size_t last = std::min(length, available - (kHeightEnd - 1));
  for (std::size_t p = 0; p < last; p += stepSize) {
    const std::uint8_t* n = buffer + p;
    // Kind -1 (leaf) and height 1 first: almost every sector fails here.
    if (n[d::kind] != static_cast<std::uint8_t>(kLeafNode) || n[d::height] != 1) continue;
    if (Be32At(n + d::fLink) == 0 && Be32At(n + d::bLink) == 0) continue;
    // The first record starts right after the descriptor. Record bytes of a larger node can
    // end in those two bytes too, so the smallest size whose whole offset table fits is
    // taken, and only without one the smallest that ends in the first record's offset.
    std::size_t found = 0;
    for (int k = 0; k < kNodeSizeSteps; ++k) {
      const std::size_t nodeSize = std::size_t{unit} << k;
      if (nodeSize > available - p) break;
      const std::size_t first = RecordOffsetEntry(nodeSize, 0);
      if (n[first] != 0 || n[first + 1] != kNodeDescriptorBytes) continue;
      if (found == 0) found = nodeSize;
      if (OffsetTableFits(n, nodeSize)) {
        found = nodeSize;
        break;
      }
    }
    if (found != 0 && nodes.insert(LeafNodeHit{offset + p, static_cast<std::uint32_t>(found)}).second)
      ++inserted;
  }
  return inserted;
}

bool RemoveEarlierRebuiltCopy(DiskDevice& device, const PartitionEntry& scanned, bool fileType) {
  auto first = [&](auto matches) {
    return std::find_if(device.partitions.begin(), device.partitions.end(), [&](const PartitionEntry& p) {
      return &p != &scanned && p.start == scanned.start && p.size == scanned.size && matches(p);
    });
  };
  bool removed = false;
  const auto rebuilt = first([&](const PartitionEntry& p) {
    return p.kind == kOriginRebuilt && p.fileSystem == scanned.fileSystem;
  });
  if (rebuilt != device.partitions.end()) {
    device.partitions.erase(rebuilt);
    removed = true;
  }
  if (!fileType) return removed;
  const auto signatures = first(IsFileTypeEntry);
  if (signatures != device.partitions.end()) {
    device.partitions.erase(signatures);
    removed = true;
  }
  return removed;
}

PartitionEntry* PartitionScan(OperationContext& context, const ScanParameters& parameters,
                              const DeepScanHooks& hooks) {
  if (!context.device || !context.partition) return nullptr;
  DiskDevice& device = *context.device;
  const PartitionEntry scanned = *context.partition;
  Reporter* messages = context.messageReceiver;
  Reporter* map = context.progressReceiver;
  SectorReader reader;
  reader.device = &device;
  if (!reader.Open()) {
    SendOpenError(messages, "error", device.displayName, kLogError);
    return nullptr;
  }
  // B-tree nodes are 512 bytes or that times a power of two (classic HFS nodes always 512),
  // and lie on any 512-byte boundary, on media of larger sectors too: an HFS Plus volume of
  // 512-byte blocks on a medium of 2,048-byte sectors has nodes of 1,024 bytes between them.
  const std::uint32_t step = kHfsSectorBytes;
  const std::uint32_t unit = kHfsSectorBytes;
  const bool signatures = (parameters.options & kScanSignatures) && hooks.examineSignatures;
  const std::uint64_t start = scanned.start > 0 ? static_cast<std::uint64_t>(scanned.start) : 0;
  const std::uint64_t size = scanned.size > 0 ? static_cast<std::uint64_t>(scanned.size) : 0;
  LeafNodeSet& nodes = device.scanState.leafNodes;

  // A cell of the scan map stands for a stretch of 100 pieces (the last one shorter).
  ScanPass pass;
  pass.chunkBytes = kChunk;
  pass.lookAheadBytes = kDeepScanReadBytes - kChunk;
  pass.chunksPerCell = kChunksPerCell;
  RunScanPass(reader, start, size, pass, messages, map, [&](const ScanChunk& c) {
    FindLeafNodes(nodes, c.data, c.length, c.available, c.offset, step, unit);
    if (signatures) hooks.examineSignatures(ByteView(c.data, c.available), c.length, c.offset);
  });

  PartitionEntry rebuilt = scanned;
  rebuilt.kind = kOriginRebuilt;
  rebuilt.name = NewPartitionName(device, device.partitions.size());
  device.partitions.push_back(rebuilt);
  PartitionEntry* result = &device.partitions.back();
  if (parameters.options & kScanSignatures) {
    PartitionEntry fileType = rebuilt;
    fileType.name = NewPartitionName(device, device.partitions.size());
    fileType.label = "File Format";
    fileType.fileSystem = std::string(kFileTypeFileSystem);
    fileType.kind = kOriginFileType;
    fileType.devicePath = device.path;
    fileType.blockSize = device.sectorSize;
    fileType.sectorSize = device.sectorSize;
    fileType.start = scanned.start;
    fileType.size = scanned.size;
    fileType.dataOffset = 0;
    fileType.auxCount = 0;
    fileType.auxSize = 0;
    fileType.rootLocation = 0;
    fileType.metaOffset = 0;
    device.partitions.push_back(fileType);
  }
  SendScanEnd(messages, kDeepScanKind, kLogInfo);
  if ((parameters.options & kScanSave) && hooks.save) hooks.save(device, parameters.savePath);
  reader.Close();
  return result;
}

}  // namespace mendora
