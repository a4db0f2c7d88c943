// Partition deep scan: every sector of an HFS-family partition tested for a catalog B-tree
// leaf node; the nodes found go into the medium's found-node set, and a rebuilt copy of the
// partition (kind 1) that the analysis reads through those nodes is added to the medium.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/byte_view.h"
#include "device/disk_device.h"
#include "device/scan_state.h"
#include "hfsplus/hfs_volume.h"

namespace mendora {

// Option flags of ScanParameters.
enum ScanOption : std::uint8_t {
  kScanSecondStart = 1,   // set by the dialog's second start button; the scan ignores it
  kScanSave = 2,          // save the scan information after the scan
  kScanSignatures = 4,    // also search content signatures
};

// Bytes read for a full chunk: the chunk and a 32 KiB look-ahead.
inline constexpr std::uint32_t kDeepScanReadBytes = 0x200000 + 0x8000;
// Bytes scanned per step, and chunks per scan map cell (a cell is a stretch of 200 MiB).
inline constexpr std::uint32_t kDeepScanChunkBytes = 0x200000;
inline constexpr std::uint32_t kChunksPerCell = 100;
inline constexpr std::uint64_t kScanMapCellBytes = std::uint64_t{kChunksPerCell} * kDeepScanChunkBytes;
inline constexpr const char* kDeepScanKind = "Scan Partition";

// What the scan does besides finding leaf nodes. Both hooks may be empty.
struct DeepScanHooks {
  // Called for each chunk read when signatures are searched: the bytes read (the chunk's
  // `length` bytes, then its look-ahead) and the medium offset of its first byte.
  std::function<void(ByteView buffer, std::size_t length, std::uint64_t offset)> examineSignatures;
  // Called at the end when saving was asked for, with the save path.
  std::function<void(DiskDevice& device, const std::string& path)> save;
};

struct ScanParameters {
  std::string savePath;
  std::uint8_t options = 0;
};

// Tests every stepSize-aligned position below length (buffer holding `available` >= length
// bytes read at medium offset `offset`) and inserts the leaf nodes found into nodes, of node
// sizes unit × 2^k, k = 0..6: the smallest that fits in available, ends in the first-record
// offset 14 and holds an offset table of rising offsets for its record count, else the
// smallest that ends in 14. The deep scan passes 512 for both, whatever the sector size.
// Returns the number inserted.
std::size_t FindLeafNodes(LeafNodeSet& nodes, const std::uint8_t* buffer, std::size_t length,
                          std::size_t available, std::uint64_t offset, std::uint32_t stepSize,
                          std::uint32_t unit);

// The reset before a deep scan: removes the first rebuilt entry (kind 1) whose start, size and
// file system equal the scanned partition's and, when the scan will add one (fileType), the
// first "FILETYPE" entry (kind 16) of the same start and size; never the scanned partition
// itself. True if one was removed.
bool RemoveEarlierRebuiltCopy(DiskDevice& device, const PartitionEntry& scanned, bool fileType = false);

// Scans context.partition (copied first) in 2 MiB chunks with a 32 KiB look-ahead, limited to
// the medium's end (missing look-ahead reads as zeros), through RunScanPass; reports the scan map to the progress
// receiver (one cell per 200 MiB stretch, the last one shorter, each once it was scanned),
// read errors and the scan end to the message receiver; polls the cancel
// request per chunk. At the end, cancelled or not, appends the rebuilt entry (and, with
// kScanSignatures, the "FILETYPE" entry), then saves when asked. Returns the rebuilt entry,
// or null when the medium could not be opened.
PartitionEntry* PartitionScan(OperationContext& context, const ScanParameters& parameters,
                              const DeepScanHooks& hooks = {});

}  // namespace mendora
