// The file-type scan of a medium or one partition, its "FILETYPE" pseudo-partition, and the
// grouping of the signature hits into numbered folders per type that a volume window shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "device/disk_device.h"
#include "device/sector_reader.h"
#include "hfsplus/file_content.h"
#include "hfsplus/file_type_node.h"
#include "hfsplus/hfs_volume.h"
#include "hfsplus/statistics.h"
#include "hfsplus/tree_walk.h"
#include "scan/file_types.h"
#include "scan/signatures.h"

namespace mendora {

inline constexpr std::uint32_t kFileTypeChunkBytes = 0x200000;
// Bytes read after each full chunk, so the tests near its end see what follows.
inline constexpr std::uint32_t kFileTypeLookAhead = 0x1000;
inline constexpr std::uint32_t kFilesPerFolder = 1000;

// Removes the results of an earlier file-type scan of the same range. With a partition: the
// first other kind-16 entry of the same start, size and file system (never `partition`
// itself), and every hit outside the partition's range. Without: every kind-16 entry and
// every hit.
void PrepareFileTypeScan(DiskDevice& device, const PartitionEntry* partition);

// Scans the context's partition, or the whole device when it has none, in 2 MiB chunks for
// the selected types; hits go to the device's signature index. Reads stop at the medium's
// end; a look-ahead that the medium does not hold counts as zeros. Bytes that cannot be read
// are searched as zeros and reported (RunScanPass); a cancel request ends the scan after the
// current chunk. Then appends
// the pseudo-partition "Partition<N>" of the scanned range (also after a cancel) and returns
// it, unless the scanned partition is itself the pseudo-partition of that range, which is
// returned instead. Null when the device cannot be opened (reported). `ends` says how the
// hits are sized (SignatureScan).
PartitionEntry* ScanFileTypes(OperationContext& context, const FileTypeSelection& selection,
                              HitEnds ends = HitEnds::Structure);

// The search of ScanFileTypes over [start, start + size) of the medium reader has open, into
// the context device's index, hits sized as `ends` says and their ends found before
// start + size, with progress (chunks) to progress. False when a cancel request ended it.
bool ScanFileTypeRange(const OperationContext& context, SectorReader& reader, std::uint64_t start,
                       std::uint64_t size, const FileTypeSelection& selection, HitEnds ends,
                       Reporter* progress);

// True for an entry a file-type scan added (origin and file system both say so).
inline bool IsFileTypeEntry(const PartitionEntry& p) {
  return p.kind == kOriginFileType && IsFileTypeResult(p);
}

// The pseudo-partition of a file-type scan of [start, start + size) on device.
PartitionEntry FileTypePartition(const DiskDevice& device, std::int64_t start, std::int64_t size,
                                 std::size_t existingPartitions);

// Rebuilds context.fileTypeGroups from the device's signature index: one "Root" folder holding
// the type folders ("JPG0", ...) of at most 1000 files ("0.JPG", ...) each. A hit without a
// header size runs to the next hit, the last one to the end of the context partition.
void BuildFileTypeFolders(HfsVolume& context);

// Counts the nodes whose mark equals mark: folders count themselves and what lies below them,
// files add their size.
RecordCounts CountFileTypeRecords(const std::vector<const FileTypeNode*>& nodes, std::int32_t mark);

// The first min(length, node.size) bytes of a file node, read as one run of the medium.
std::optional<std::vector<std::uint8_t>> ReadFileContent(HfsVolume& volume, std::uint64_t& length,
                                                         const FileTypeNode& node);

// Hands the node's bytes to sink in 2 MiB pieces: node.size bytes, clipped to the medium's end.
// Unreadable pieces are reported and delivered as zeros. Progress: one step per piece; the
// cancel request is polled after each.
ContentStreamResult StreamFileTypeContent(HfsVolume& volume, const FileTypeNode& node,
                                          const ContentSink& sink);

// Calls visit(node, depth, path) for every node of fileTypeGroups, depth first, paths of
// names joined by "/" ("Root/JPG0/0.JPG").
template <typename Visit>
void WalkFileTypeNodes(const HfsVolume& volume, Visit visit) {
  std::vector<const FileTypeNode*> tops;
  for (const FileTypeNode& n : volume.fileTypeGroups) tops.push_back(&n);
  WalkPaths<FileTypeNode>(
      tops,
      [](const FileTypeNode& n, auto f) {
        for (const FileTypeNode& c : n.children) f(&c);
      },
      [](std::string& path, const FileTypeNode& n) { path += n.name; }, visit);
}

}  // namespace mendora
