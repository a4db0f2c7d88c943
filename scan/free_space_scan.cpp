#include "scan/free_space_scan.h"

#include <algorithm>
#include <iterator>

#include "device/hfs_flavour.h"
#include "device/operation/operation.h"
#include "device/sector_reader.h"
#include "hfsplus/free_space.h"
#include "scan/file_type_scan.h"

namespace mendora {

namespace {

// Bounds the hits of [runStart, runEnd) by the run's end (see ScanFreeFileTypes).
void BoundHitsToRun(SignatureIndex& hits, std::uint64_t runStart, std::uint64_t runEnd) {
  for (auto it = hits.lower_bound(runStart); it != hits.end() && it->offset < runEnd;) {
    const auto next = std::next(it);
    std::uint64_t end = it->offset + it->size;
    HitSizeSource source = it->sizeSource;
    if (it->size == 0) {
      end = next != hits.end() && next->offset < runEnd ? next->offset : runEnd;
      source = HitSizeSource::NextHit;
    } else if (it->size > runEnd - it->offset) {
      end = runEnd;
      source = HitSizeSource::NextHit;
    }
    if (end - it->offset != it->size || source != it->sizeSource) {
      auto node = hits.extract(it);
      node.value().size = end - node.value().offset;
      node.value().sizeSource = source;
      hits.insert(std::move(node));
    }
    it = next;
  }
}

}  // namespace

FreeSpaceScanResult ScanFreeFileTypes(OperationContext& context, const FileTypeSelection& selection,
                                      HitEnds ends) {
  FreeSpaceScanResult result;
  DiskDevice& device = *context.device;
  PartitionEntry* const partition = context.partition;
  if (partition == nullptr) return result;
  if (const HfsFlavour f = FlavourOf(*partition); f != HfsFlavour::Plus && f != HfsFlavour::X) return result;
  const std::int64_t rangeStart = std::max<std::int64_t>(partition->start, 0);
  const std::int64_t rangeSize = std::max<std::int64_t>(partition->size, 0);

  PrepareFileTypeScan(device, partition);
  SignatureIndex& hits = device.scanState.signatures;
  hits.erase(hits.lower_bound(static_cast<std::uint64_t>(rangeStart)),
             hits.lower_bound(static_cast<std::uint64_t>(rangeStart) + static_cast<std::uint64_t>(rangeSize)));

  SectorReader reader{-1, &device};
  if (!reader.Open()) {
    SendOpenError(context.messageReceiver, "error", device.displayName, kLogError);
    return result;
  }
  HfsVolume volume;
  static_cast<OperationContext&>(volume) = context;
  bool scanned = true;
  const FreeRunsResult runs = ForEachFreeRun(volume, [&](const FreeRun& run) {
    ++result.runs;
    result.freeBytes += run.bytes;
    scanned = ScanFileTypeRange(context, reader, run.offset, run.bytes, selection, ends, nullptr);
    BoundHitsToRun(hits, run.offset, run.offset + run.bytes);
    return scanned;
  });
  reader.Close();
  result.complete = runs.ok && scanned;
  if (runs.blockSize == 0) return result;
  device.partitions.push_back(FileTypePartition(device, rangeStart, rangeSize, device.partitions.size()));
  result.fileTypePartition = &device.partitions.back();
  return result;
}

}  // namespace mendora
