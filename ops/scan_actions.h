// The scans of a medium: quick scan, deep (partition) scan and file-type scan. Each removes
// the results of the scan it repeats, runs as its operation, reports the changed medium, and
// saves the scan information afterwards when asked, also after a cancel (the cancel stays
// pending).
#pragma once

#include <optional>
#include <string>

#include "device/scan_state.h"
#include "scan/file_types.h"
#include "scan/signatures.h"
#include "ops/action.h"

namespace mendora::ops {

// Where the scan information is saved after a scan; no path, no save.
struct ScanSave {
  std::string path;
  bool overwrite = false;
};

struct QuickScanRequest {
  ActionTarget target;  // no partition: the whole medium
  ScanSave save;
};

struct QuickScanResult {
  ActionStatus status = ActionStatus::Done;
  std::uint32_t found = 0;  // partitions added
  bool saved = true;        // false: the save asked for failed
};

// Quick scan: removes the entries of an earlier quick scan (not the partition scanned), then
// the scan of the partition's range (the medium's without one); then the save with the lines
// of "Save scan information".
QuickScanResult QuickScan(const QuickScanRequest& request);

struct DeepScanRequest {
  ActionTarget target;                          // a partition of the HFS family is needed
  std::optional<FileTypeSelection> signatures;  // also search these file types
  ScanSave save;
  // False when the caller has removed the earlier rebuilt copy already (the desktop program's
  // scan-parameter dialog does, on its start button).
  bool removeEarlierCopy = true;
  HitEnds ends = HitEnds::Structure;  // how the signature hits are sized
};

struct DeepScanResult {
  ActionStatus status = ActionStatus::Done;
  PartitionEntry* rebuilt = nullptr;  // the rebuilt entry; none when the medium did not open
  bool saved = true;
};

// Partition (deep) scan: removes the earlier rebuilt copy of the partition (and, with
// signatures, its file-type entry) unless told not to, scans, saves when asked (without lines of its own), writes
// the closing line and the mount lines around the device change. WrongFileSystem, with
// nothing written, for a partition outside the HFS family.
DeepScanResult DeepScan(const DeepScanRequest& request);

struct FileTypeScanRequest {
  ActionTarget target;  // no partition: the whole medium
  FileTypeSelection selection{};
  ScanSave save;
  HitEnds ends = HitEnds::Structure;
};

struct FileTypeScanResult {
  ActionStatus status = ActionStatus::Done;
  PartitionEntry* fileTypePartition = nullptr;  // none when the medium did not open
  bool saved = true;
};

// Scan file type: removes the results of an earlier file-type scan of the range, scans for
// the selected types and adds (or keeps) the "FILETYPE" entry; then the save with the lines
// of "Save scan information".
FileTypeScanResult FileTypeScan(const FileTypeScanRequest& request);

// Scan file type in the free blocks of an HFS Plus or HFSX volume only (ScanFreeFileTypes),
// as FileTypeScan runs: the partition is needed; WrongFileSystem, with nothing done, for
// another file system. fileTypePartition stays none when its bitmap could not be read.
FileTypeScanResult FreeSpaceFileTypeScan(const FileTypeScanRequest& request);

}  // namespace mendora::ops
