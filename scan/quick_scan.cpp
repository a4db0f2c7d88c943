#include "scan/quick_scan.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/fs_identify.h"
#include "device/operation/operation.h"
#include "hfsplus/candidate_check.h"
#include "hfsplus/display_text.h"
#include "hfsplus/read_span.h"
#include "scan/partition_name.h"
#include "scan/scan_read.h"

namespace mendora {

namespace {

// The found entry of a header that passed the HFS-family test, for a volume starting at start.
PartitionEntry FoundEntry(const DiskDevice& device, ByteView h, std::uint32_t sectorSize,
                          std::int64_t start) {
  PartitionEntry e;
  e.devicePath = device.path;
  e.kind = kOriginQuickScan;
  e.sectorSize = sectorSize;
  e.start = start;
  e.metaOffset = -1;
  e.altOffset = -1;
  FillHfsFamily(h, e);
  return e;
}

void AddFound(QuickScanState& state, PartitionEntry& entry) {
  const std::size_t number = UnusedNameNumber(*state.context->device, static_cast<std::size_t>(state.runningNumber), "Partition");
  entry.name = "Partition" + std::to_string(number);
  state.runningNumber = static_cast<int>(number);
  state.context->device->partitions.push_back(entry);
  SendPartitionFound(state.context->messageReceiver, kQuickScanFoundKind, FormatSize(entry.start),
                     FormatSize(entry.size), kLogSuccess);
  ++state.runningNumber;
  ++state.found;
}

// A header at o + 1,024 is a primary header when o starts a sector; on any 512-byte boundary
// it may be an alternate header, which lies 1,024 bytes before the volume's end: the volume
// then ends at o + 2,048, whatever the sector size.
void TestCandidate(QuickScanState& state, std::span<const std::uint8_t> span, std::uint64_t o,
                   bool sectorStart) {
  const ByteView h(span.data() + kVolumeHeaderOffset, kVolumeHeaderBytes);
  PartitionEntry entry = FoundEntry(*state.context->device, h, state.sectorSize, static_cast<std::int64_t>(o));
  // A candidate that fails its checks leaves no message, its unreadable checks included.
  if (sectorStart && ValidateCandidateVolume(span, *state.reader, entry, nullptr)) {
    if (!IsPartitionKnown(*state.context, entry)) AddFound(state, entry);
    return;
  }
  const std::int64_t end =
      static_cast<std::int64_t>(o) + static_cast<std::int64_t>(kVolumeHeaderOffset + kAlternateHeaderFromEnd);
  if (entry.size <= 0 || entry.size > end) return;
  entry.start = end - entry.size;
  if (ValidateCandidateVolume(span, *state.reader, entry, nullptr) &&
      !IsPartitionKnown(*state.context, entry)) {
    entry.altOffset = static_cast<std::int64_t>(o);
    AddFound(state, entry);
  }
}

}  // namespace

ScanRange RangeOf(const DiskDevice& device, const PartitionEntry* partition) {
  if (partition) return {partition->start, partition->size};
  return {0, static_cast<std::int64_t>(std::min<std::uint64_t>(device.sizeBytes, INT64_MAX))};
}

void RemoveQuickScanEntries(DiskDevice& device, const PartitionEntry* keep) {
  device.partitions.remove_if(
      [keep](const PartitionEntry& p) { return p.kind == kOriginQuickScan && &p != keep; });
}

void ExamineVolumeHeaders(QuickScanState& state, const std::uint8_t* buffer, std::size_t length,
                          std::size_t available, std::uint64_t offset) {
  const std::size_t sector = state.sectorSize;
  const std::size_t spanBytes = HeaderSpanBytes(state.sectorSize);
  if (available < kVolumeHeaderOffset + kVolumeHeaderBytes) return;
  const std::size_t last = std::min(length, available - (kVolumeHeaderOffset + kVolumeHeaderBytes) + 1);
  std::vector<std::uint8_t> span;
  // Every 512-byte boundary, for the alternate headers of volumes ending inside a sector of
  // larger media; on 512-byte media that is every sector. A sector size that is no multiple of
  // 512 is stepped by itself.
  const std::size_t step = sector % kHfsSectorBytes == 0 ? kHfsSectorBytes : sector;
  for (std::size_t p = 0; p < last; p += step) {
    const std::uint8_t* h = buffer + p + kVolumeHeaderOffset;
    // Cheap filter on the signature's first byte: 'B' (BD) or 'H' (H+, HX).
    if (h[0] != 'B' && h[0] != 'H') continue;
    if (!IsHfsFamilyHeader(ByteView(h, kVolumeHeaderBytes))) continue;
    span.assign(spanBytes, 0);
    std::memcpy(span.data(), buffer + p, std::min(spanBytes, available - p));
    TestCandidate(state, span, offset + p, p % sector == 0);
  }
}

std::uint32_t QuickScan(OperationContext& context) {
  if (!context.device) return 0;
  DiskDevice& device = *context.device;
  const ScanRange range = RangeOf(device, context.partition);
  SectorReader reader;
  reader.device = &device;
  if (!reader.Open()) {
    SendOpenError(context.messageReceiver, "error", device.displayName, kLogError);
    return 0;
  }
  QuickScanState state;
  state.context = &context;
  state.reader = &reader;
  state.sectorSize = NormalSectorSize(device.sectorSize);
  state.runningNumber = static_cast<int>(device.partitions.size());

  const std::uint64_t start = range.start > 0 ? static_cast<std::uint64_t>(range.start) : 0;
  const std::uint64_t size = range.size > 0 ? static_cast<std::uint64_t>(range.size) : 0;
  ScanPass pass;
  pass.chunkBytes = kScanChunkBytes;
  pass.lookAheadBytes = 4 * state.sectorSize;
  RunScanPass(reader, start, size, pass, context.messageReceiver, context.progressReceiver,
              [&state](const ScanChunk& c) { ExamineVolumeHeaders(state, c.data, c.length, c.available, c.offset); });
  reader.Close();
  return state.found;
}

}  // namespace mendora
