#include "ops/scan_info_actions.h"

#include "scan/region.h"

namespace mendora::ops {

SaveScanInfoResult SaveScanInformation(const ScanInfoRequest& request) {
  SaveScanInfoResult result;
  const ActionTarget& target = request.target;
  if (!target.device) return Refused(result, ActionStatus::NoTarget);
  RunAs(result, LinesFor(OperationKind::SaveScanInformation, target.device->displayName), target,
        [&](OperationRun&) {
          result.saved = mendora::SaveScanInformation(*target.device, request.path, target.messages,
                                                      request.overwrite);
        });
  return result;
}

bool SaveWithinRun(OperationRun& run, const DiskDevice& device, const std::string& path,
                   bool overwrite, Reporter* messages) {
  const OperationLines lines = LinesFor(OperationKind::SaveScanInformation, device.displayName);
  run.Log(lines.start, lines.kind);
  const bool saved = mendora::SaveScanInformation(device, path, messages, overwrite);
  run.Log(lines.completion, lines.kind);
  return saved;
}

OpenScanInfoResult OpenScanInformation(const ScanInfoRequest& request) {
  OpenScanInfoResult result;
  const ActionTarget& target = request.target;
  if (!target.device) return Refused(result, ActionStatus::NoTarget);
  DiskDevice& device = *target.device;
  RunAs(result, LinesFor(OperationKind::OpenScanInformation, device.displayName), target,
        [&](OperationRun&) {
          ResetScanResults(device);
          result.loaded =
              mendora::OpenScanInformation(device, request.path, target.messages, &result.counts);
          SendDeviceChanged(target.messages, device);
        });
  return result;
}

ActionStatus ClearScanResults(DiskDevice& device, Reporter* messages) {
  if (RefuseWhenBusy(messages)) return ActionStatus::Busy;
  ResetScanResults(device);
  SendDeviceChanged(messages, device);
  return ActionStatus::Done;
}

RegionResult CreateRegion(DiskDevice& device, std::uint64_t start, std::uint64_t size,
                          Reporter* messages) {
  if (RefuseWhenBusy(messages)) return {ActionStatus::Busy};
  if (!mendora::CreateRegion(device, start, size, messages)) {
    SendLog(messages, "error", "Create Region: " + device.displayName + " failed", kLogError);
    return {};
  }
  SendDeviceChanged(messages, device);
  return {ActionStatus::Done, &device.partitions.back()};
}

}  // namespace mendora::ops
