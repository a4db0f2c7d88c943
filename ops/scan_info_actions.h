// The actions on a medium's scan results: save and open scan information, clear the results,
// and create a region.
#pragma once

#include <cstdint>
#include <string>

#include "device/operation/operation.h"
#include "ops/action.h"
#include "scan/scan_info.h"

namespace mendora::ops {

struct ScanInfoRequest {
  ActionTarget target;  // the medium; the partition is not used
  std::string path;
  bool overwrite = false;  // saving: replace an existing file
};

struct SaveScanInfoResult {
  ActionStatus status = ActionStatus::Done;
  bool saved = false;  // the file was written whole
};

// Save scan information: the medium's scan information into path (see SaveScanInformation).
SaveScanInfoResult SaveScanInformation(const ScanInfoRequest& request);

// The same save inside the run of another operation (the scan it follows): the lines of
// "Save scan information" around it, a pending cancel kept. True when the file was written.
bool SaveWithinRun(OperationRun& run, const DiskDevice& device, const std::string& path,
                   bool overwrite, Reporter* messages);

struct OpenScanInfoResult {
  ActionStatus status = ActionStatus::Done;
  ScanInfoResult loaded = ScanInfoResult::Loaded;
  ScanInfoCounts counts;
};

// Open scan information: resets the medium's scan results, then reads path into it (see
// OpenScanInformation).
OpenScanInfoResult OpenScanInformation(const ScanInfoRequest& request);

// Clear scan results: empties the medium's scan state and removes every partition a scan, a
// file-type result or a loaded file made. Busy (refused with the busy warning) while an
// operation runs.
ActionStatus ClearScanResults(DiskDevice& device, Reporter* messages);

struct RegionResult {
  ActionStatus status = ActionStatus::Done;
  PartitionEntry* region = nullptr;  // the new region; none after the failure line
};

// Create region: the region [start, start + size) appended to the medium (see CreateRegion),
// or the line "Create Region: <medium> failed" (kind "error", level 3) when the medium cannot
// be opened. Busy (refused with the busy warning) while an operation runs.
RegionResult CreateRegion(DiskDevice& device, std::uint64_t start, std::uint64_t size,
                          Reporter* messages);

}  // namespace mendora::ops
