// The file-type scan of the free blocks of an HFS Plus or HFSX volume only: where the files
// that were deleted lie, without finding the live ones again.
#pragma once

#include <cstdint>

#include "device/operation/operation_context.h"
#include "scan/file_types.h"
#include "scan/signatures.h"

namespace mendora {

struct FreeSpaceScanResult {
  PartitionEntry* fileTypePartition = nullptr;  // none when nothing could be scanned
  bool complete = false;      // the whole bitmap was read and every free run scanned
  std::uint64_t freeBytes = 0;  // in the runs scanned
  std::uint64_t runs = 0;
};

// Scans each run of free blocks of the context partition's volume (ForEachFreeRun) as
// ScanFileTypes scans a range, into the device's index at medium offsets, after removing every
// hit an earlier scan left in the partition's range. A hit belongs to the run it starts in and
// never reaches past it: a size from the header or the structure that would is cut at the
// run's end and counts as a next-hit size, and a hit without a size runs to the next hit in
// its run or to the run's end (its size is then set, so no hit spans allocated blocks). Then
// appends the "FILETYPE" entry of the partition's range and returns it, also after a cancel.
// `ends` says how hits are sized, as for ScanFileTypes. Progress: bitmap bytes. Only for "HFS+" and "HFSX" (none returned otherwise).
FreeSpaceScanResult ScanFreeFileTypes(OperationContext& context, const FileTypeSelection& selection,
                                      HitEnds ends = HitEnds::Structure);

}  // namespace mendora
