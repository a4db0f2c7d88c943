#include "ops/carve_actions.h"

#include <utility>

namespace mendora::ops {

RecoverResult WriteFileTypeFiles(HfsVolume& volume, const std::string& destination) {
  RecoverResult result;
  if (!volume.partition || !IsFileTypeResult(*volume.partition)) return Refused(result, ActionStatus::NoTarget);
  decltype(volume.fileTypeGroups) typeFolders;
  for (FileTypeNode& root : volume.fileTypeGroups)
    for (FileTypeNode& folder : root.children) typeFolders.push_back(std::move(folder));
  volume.fileTypeGroups = std::move(typeFolders);
  RecordChoice all;
  all.all = true;
  return RecoverRecords(volume, SelectRecords(volume, all), destination);
}

}  // namespace mendora::ops
