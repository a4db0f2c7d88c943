#include "scan/file_type_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>

#include "device/aligned_bytes.h"
#include "device/operation/operation.h"
#include "device/operation/report.h"
#include "device/sector_reader.h"
#include "hfsplus/counting_reporter.h"
#include "hfsplus/read_span.h"
#include "scan/partition_name.h"
#include "scan/scan_read.h"
#include "scan/signatures.h"

namespace mendora {

namespace {

bool SameRange(const PartitionEntry& a, const PartitionEntry& b) {
  return a.start == b.start && a.size == b.size && a.fileSystem == b.fileSystem;
}

FileTypeNode Folder(std::string name) {
  FileTypeNode n;
  n.flags = kFileTypeFolder;
  n.name = std::move(name);
  return n;
}

}  // namespace

void PrepareFileTypeScan(DiskDevice& device, const PartitionEntry* partition) {
  SignatureIndex& hits = device.scanState.signatures;
  if (partition == nullptr) {
    device.partitions.remove_if([](const PartitionEntry& p) { return p.kind == kOriginFileType; });
    hits.clear();
    return;
  }
  const std::int64_t start = partition->start;
  const std::int64_t size = partition->size;
  const auto earlier = std::find_if(device.partitions.begin(), device.partitions.end(),
                                    [partition](const PartitionEntry& p) {
                                      return &p != partition && p.kind == kOriginFileType &&
                                             SameRange(p, *partition);
                                    });
  if (earlier != device.partitions.end()) device.partitions.erase(earlier);
  const auto lo = static_cast<std::uint64_t>(std::max<std::int64_t>(start, 0));
  const std::uint64_t hi = size > 0 ? lo + static_cast<std::uint64_t>(size) : lo;
  hits.erase(hits.begin(), hits.lower_bound(lo));
  hits.erase(hits.lower_bound(hi), hits.end());
}

PartitionEntry FileTypePartition(const DiskDevice& device, std::int64_t start, std::int64_t size,
                                 std::size_t existingPartitions) {
  PartitionEntry p;
  p.devicePath = device.path;
  p.name = NewPartitionName(device, existingPartitions);
  p.label = "File Format";
  p.fileSystem = std::string(kFileTypeFileSystem);
  p.kind = kOriginFileType;
  p.blockSize = device.sectorSize;
  p.sectorSize = device.sectorSize;
  p.start = start;
  p.size = size;
  p.metaOffset = 0;
  p.altOffset = -1;
  return p;
}

bool ScanFileTypeRange(const OperationContext& context, SectorReader& reader, std::uint64_t start,
                       std::uint64_t size, const FileTypeSelection& selection, HitEnds ends,
                       Reporter* progress) {
  ScanPass pass;
  pass.chunkBytes = kFileTypeChunkBytes;
  pass.lookAheadBytes = kFileTypeLookAhead;
  pass.carryLookAhead = true;
  pass.cancelAfterChunk = true;
  SignatureScan scan(context, selection, ends, SaturatingAdd(start, size));
  const bool whole = RunScanPass(reader, start, size, pass, context.messageReceiver, progress, [&](const ScanChunk& c) {
    scan.Examine(std::span<const std::uint8_t>(c.data, c.available), c.length, c.offset);
  });
  scan.Finish();
  return whole;
}

PartitionEntry* ScanFileTypes(OperationContext& context, const FileTypeSelection& selection, HitEnds ends) {
  DiskDevice& device = *context.device;
  PartitionEntry* const scanned = context.partition;
  // The range is copied before anything else, so nothing done below can change it.
  const std::int64_t rangeStart = scanned ? std::max<std::int64_t>(scanned->start, 0) : 0;
  const std::int64_t rangeSize =
      scanned ? std::max<std::int64_t>(scanned->size, 0) : static_cast<std::int64_t>(device.sizeBytes);

  SectorReader reader{-1, &device};
  if (!reader.Open()) {
    SendOpenError(context.messageReceiver, "error", device.displayName, kLogError);
    return nullptr;
  }
  ScanFileTypeRange(context, reader, static_cast<std::uint64_t>(rangeStart), static_cast<std::uint64_t>(rangeSize),
                    selection, ends, context.progressReceiver);
  reader.Close();

  if (scanned != nullptr && IsFileTypeEntry(*scanned) && scanned->start == rangeStart &&
      scanned->size == rangeSize)
    return scanned;
  device.partitions.push_back(FileTypePartition(device, rangeStart, rangeSize, device.partitions.size()));
  return &device.partitions.back();
}

void BuildFileTypeFolders(HfsVolume& context) {
  context.fileTypeGroups.clear();
  FileTypeNode root = Folder("Root");
  if (context.device == nullptr) {
    context.fileTypeGroups.push_back(std::move(root));
    return;
  }
  const SignatureIndex& hits = context.device->scanState.signatures;
  std::uint64_t rangeEnd = context.device->sizeBytes;
  if (context.partition != nullptr) {
    const auto s = static_cast<std::uint64_t>(std::max<std::int64_t>(context.partition->start, 0));
    rangeEnd = s + static_cast<std::uint64_t>(std::max<std::int64_t>(context.partition->size, 0));
  }

  std::array<FileTypeNode, kFileTypeCount> folders;
  for (auto& f : folders) f.flags = kFileTypeFolder;
  std::uint32_t folderCounter = 0;
  SendProgressRange(context.progressReceiver, static_cast<std::uint32_t>(std::min<std::size_t>(hits.size(), UINT32_MAX)));

  std::uint32_t handled = 0;
  for (auto it = hits.begin(); it != hits.end(); ++it) {
    const SignatureHit& hit = *it;
    if (hit.fileType < kFileTypeCount) {
      FileTypeNode& folder = folders[hit.fileType];
      const std::string_view typeName = FileTypeName(hit.fileType);
      const auto count = static_cast<std::uint32_t>(folder.children.size());
      if (count % kFilesPerFolder == 0) {
        if (count != 0) {
          root.children.push_back(folder);
          folder.children.clear();
        }
        folder.name = std::string(typeName) + std::to_string(folderCounter++);
        folder.offset = 0;
        folder.size = 0;
      }
      FileTypeNode file;
      file.flags = kFileTypeFile;
      file.offset = hit.offset;
      file.size = hit.size;
      if (file.size == 0) {
        const auto next = std::next(it);
        const std::uint64_t end = next != hits.end() ? next->offset : rangeEnd;
        file.size = end > hit.offset ? end - hit.offset : 0;
      }
      file.name = std::to_string(count) + "." + std::string(typeName);
      folder.children.push_back(std::move(file));
    }
    SendProgressPosition(context.progressReceiver, ++handled);
  }
  for (auto& folder : folders)
    if (!folder.children.empty()) root.children.push_back(std::move(folder));
  context.fileTypeGroups.push_back(std::move(root));
}

namespace {

void CountNode(const FileTypeNode& node, std::int32_t mark, RecordCounts& counts) {
  // Iterative, so no depth of nesting can exhaust the stack.
  std::vector<const FileTypeNode*> stack{&node};
  while (!stack.empty()) {
    const FileTypeNode* n = stack.back();
    stack.pop_back();
    if (n->mark != mark) continue;
    const std::uint8_t kind = n->Kind();
    if (kind == kFileTypeFolder) {
      ++counts.folders;
      for (const FileTypeNode& c : n->children) stack.push_back(&c);
    } else if (kind == kFileTypeFile || kind == 5) {
      ++counts.files;
      counts.bytes += n->size;
    }
  }
}

}  // namespace

RecordCounts CountFileTypeRecords(const std::vector<const FileTypeNode*>& nodes, std::int32_t mark) {
  RecordCounts counts;
  for (const FileTypeNode* n : nodes)
    if (n != nullptr) CountNode(*n, mark, counts);
  return counts;
}

std::optional<std::vector<std::uint8_t>> ReadFileContent(HfsVolume& volume, std::uint64_t& length,
                                                         const FileTypeNode& node) {
  return ReadRunContent(volume, length, node.offset, node.size);
}

ContentStreamResult StreamFileTypeContent(HfsVolume& volume, const FileTypeNode& node,
                                          const ContentSink& sink) {
  ContentStreamResult result;
  if (volume.device == nullptr) return result;
  SectorReader reader{-1, volume.device};
  if (!reader.Open()) {
    SendOpenError(volume.messageReceiver, "error", volume.device->displayName, kLogError);
    return result;
  }
  result.opened = true;
  std::uint64_t size = node.size;
  const std::uint64_t mediumSize = volume.device->sizeBytes;
  if (mediumSize > 0) size = node.offset < mediumSize ? std::min(size, mediumSize - node.offset) : 0;
  const std::uint64_t pieces = (size + kFileTypeChunkBytes - 1) / kFileTypeChunkBytes;
  SendProgressRange(volume.progressReceiver, static_cast<std::uint32_t>(std::min<std::uint64_t>(pieces, UINT32_MAX)));
  AlignedBytes buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kFileTypeChunkBytes)));
  for (std::uint64_t done = 0; done < size;) {
    const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(kFileTypeChunkBytes, size - done));
    const std::uint64_t at = node.offset + done;
    const FillResult read = reader.Fill(buffer.data(), piece, at);
    result.readErrors += ReportUnread(read, at, at + piece, volume.messageReceiver, volume.device->displayName);
    if (!sink(buffer.data(), piece)) {
      result.sinkStopped = true;
      break;
    }
    done += piece;
    result.bytes = done;
    SendProgressStep(volume.progressReceiver);
    if (CancelRequested()) {
      result.canceled = done < size;
      if (result.canceled) break;
    }
  }
  reader.Close();
  return result;
}

}  // namespace mendora
