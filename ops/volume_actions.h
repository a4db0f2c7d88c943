// The actions on one volume: analyse and mount it, analyse it for reading its records, and
// extract its free space.
#pragma once

#include <functional>
#include <string>

#include "hfsplus/free_space.h"
#include "hfsplus/hfs_volume.h"
#include "ops/action.h"

namespace mendora::ops {

struct AnalyseRequest {
  ActionTarget target;  // a partition is needed
  bool examineSlack = true;
  // Analyse and mount: run on the action's thread between the mount line and the completion
  // line, where the desktop program fills its folder tree from the records.
  std::function<void()> mount = nullptr;
};

struct AnalyseResult {
  ActionStatus status = ActionStatus::Done;
  bool fileType = false;  // a "FILETYPE" partition: volume.fileTypeGroups holds its folders
  bool canceled = false;
};

// Analyse and mount: fills volume (device, partition and receivers from the request) by the
// partition's file system, records and folder tree of the HFS family or the file-type folders
// of a "FILETYPE" partition; then the cancel line after a cancel (canceled), the mount line,
// the request's mount step and the completion line. WrongFileSystem, with nothing written, for any other partition.
AnalyseResult AnalyseAndMount(HfsVolume& volume, const AnalyseRequest& request);

// The analysis that reading records needs (cat, recover): the same analysis with the
// operation's closing line alone; canceled when a cancel is pending after it. A partition
// outside the HFS family that is no file-type result is analysed as nothing, its run written
// all the same, and then WrongFileSystem.
AnalyseResult OpenVolume(HfsVolume& volume, const AnalyseRequest& request);

struct FreeSpaceRequest {
  ActionTarget target;  // a partition is needed
  std::string outputPath;
  bool keepOffsets = false;
  bool overwrite = false;
};

struct FreeSpaceActionResult {
  ActionStatus status = ActionStatus::Done;
  FreeSpaceResult extraction;
  bool canceled = false;  // a cancel is pending after the run (its cancel line written)
};

// Extract free space: the free blocks of an HFS Plus or HFSX volume into outputPath (see
// ExtractFreeSpace). WrongFileSystem, with nothing written, for any other file system.
FreeSpaceActionResult ExtractFreeSpace(const FreeSpaceRequest& request);

}  // namespace mendora::ops
