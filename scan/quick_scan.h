// Quick scan: every sector of a medium (or of one partition's range) tested for an HFS,
// HFS Plus or HFSX volume header; each volume confirmed through its B-tree header becomes a
// partition of kind 8 on the medium.
#pragma once

#include <cstdint>

#include "device/byte_view.h"
#include "device/disk_device.h"
#include "device/operation/operation_context.h"
#include "device/operation/report.h"
#include "device/sector_reader.h"
#include "hfsplus/hfs_volume.h"

namespace mendora {

// Bytes read per step of every scan.
inline constexpr std::uint32_t kScanChunkBytes = 0x200000;
// Kind text of the partition-found lines.
inline constexpr const char* kQuickScanFoundKind = "Scan partition";

// The byte range a scan reads; taken by value before any reset can remove its partition.
struct ScanRange {
  std::int64_t start = 0;
  std::int64_t size = 0;
};

// The partition's range, or the whole medium when partition is null.
ScanRange RangeOf(const DiskDevice& device, const PartitionEntry* partition);

// The reset before a quick scan: removes every kind-8 entry of the device except `keep` (the
// partition about to be scanned, which may itself be one).
void RemoveQuickScanEntries(DiskDevice& device, const PartitionEntry* keep);

// What one quick scan carries from chunk to chunk.
struct QuickScanState {
  OperationContext* context = nullptr;  // device, message receiver
  SectorReader* reader = nullptr; // open on the context's device
  std::uint32_t sectorSize = 512; // the device's
  int runningNumber = 0;          // next "Partition%d"
  std::uint32_t found = 0;        // entries added by this scan
};

// Tests every sector of the first `length` bytes of buffer (which holds `available` >= length
// bytes read at medium offset `offset`; a header that does not fit in `available` is not
// tested) for a volume header 1,024 bytes in, and every other 512-byte boundary for an
// alternate header (the volume ending 2,048 bytes after it), and adds the confirmed volumes to
// the context's device.
void ExamineVolumeHeaders(QuickScanState& state, const std::uint8_t* buffer, std::size_t length,
                          std::size_t available, std::uint64_t offset);

// The whole scan of context.partition's range (the medium's when null). Reads in 2 MiB chunks
// plus a 4-sector look-ahead, limited to the medium's end (missing look-ahead reads as zeros),
// through RunScanPass: what cannot be read is searched as zeros and reported;
// polls the cancel request per chunk; reports progress per chunk to the progress receiver.
// Returns the number of entries added.
std::uint32_t QuickScan(OperationContext& context);

}  // namespace mendora
