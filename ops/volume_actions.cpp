#include "ops/volume_actions.h"

#include "device/hfs_flavour.h"
#include "device/operation/operation.h"
#include "hfsplus/analyse.h"
#include "scan/file_type_scan.h"

namespace mendora::ops {

namespace {

// Fills volume from the request and runs the analysis its partition's file system asks for;
// false for a file system it does not read.
bool Analyse(HfsVolume& volume, const AnalyseRequest& request) {
  volume.examineSlack = request.examineSlack;
  volume.device = request.target.device;
  volume.partition = request.target.partition;
  volume.messageReceiver = request.target.messages;
  volume.progressReceiver = request.target.progress;
  if (IsFileTypeResult(*volume.partition)) {
    BuildFileTypeFolders(volume);
    return true;
  }
  return AnalyseByFileSystem(volume);
}

OperationLines AnalyseLines(const ActionTarget& target) {
  return LinesFor(OperationKind::Analyse, target.device->displayName, target.partition->name);
}

}  // namespace

AnalyseResult AnalyseAndMount(HfsVolume& volume, const AnalyseRequest& request) {
  AnalyseResult result;
  const ActionTarget& target = request.target;
  if (!target.device || !target.partition) return Refused(result, ActionStatus::NoTarget);
  result.fileType = IsFileTypeResult(*target.partition);
  if (!result.fileType && !IsHfsFamily(*target.partition))
    return Refused(result, ActionStatus::WrongFileSystem);
  RunAs(result, AnalyseLines(target), target, [&](OperationRun& run) {
    Analyse(volume, request);
    result.canceled = run.WriteCancelLine();
    run.Mount([&] {
      if (request.mount) request.mount();
    });
    run.WriteCompletionLine();
  });
  return result;
}

AnalyseResult OpenVolume(HfsVolume& volume, const AnalyseRequest& request) {
  AnalyseResult result;
  const ActionTarget& target = request.target;
  if (!target.device || !target.partition) return Refused(result, ActionStatus::NoTarget);
  result.fileType = IsFileTypeResult(*target.partition);
  bool known = true;
  if (!RunAs(result, AnalyseLines(target), target,
             [&](OperationRun&) { known = Analyse(volume, request); }))
    return result;
  result.canceled = CancelRequested();
  if (!known) result.status = ActionStatus::WrongFileSystem;
  return result;
}

FreeSpaceActionResult ExtractFreeSpace(const FreeSpaceRequest& request) {
  FreeSpaceActionResult result;
  const ActionTarget& target = request.target;
  if (!target.device || !target.partition) return Refused(result, ActionStatus::NoTarget);
  const PartitionEntry& p = *target.partition;
  if (const HfsFlavour flavour = FlavourOf(p); flavour != HfsFlavour::Plus && flavour != HfsFlavour::X)
    return Refused(result, ActionStatus::WrongFileSystem);
  HfsVolume volume;
  static_cast<OperationContext&>(volume) = ContextOf(target);
  const OperationLines lines =
      LinesFor(OperationKind::ExtractFreeSpace, target.device->displayName, p.name);
  if (!RunAs(result, lines, target, [&](OperationRun&) {
        result.extraction = mendora::ExtractFreeSpace(request.outputPath, request.keepOffsets,
                                                      volume, request.overwrite);
      }))
    return result;
  result.canceled = CancelRequested();
  return result;
}

}  // namespace mendora::ops
