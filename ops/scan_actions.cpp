#include "ops/scan_actions.h"

#include <algorithm>
#include <optional>
#include <span>

#include "device/hfs_flavour.h"
#include "device/operation/operation.h"
#include "ops/scan_info_actions.h"
#include "scan/deep_scan.h"
#include "scan/file_type_scan.h"
#include "scan/free_space_scan.h"
#include "scan/quick_scan.h"
#include "scan/scan_info.h"
#include "scan/signatures.h"

namespace mendora::ops {

namespace {

// A scan that closes before its save: scan(context) as the operation kind (it resets what it
// repeats first), the device change, the closing line, then the save when asked.
template <typename Result, typename Scan>
Result& RunScanThenSave(Result& result, OperationKind kind, const ActionTarget& target,
                        const ScanSave& save, Scan scan) {
  DiskDevice& device = *target.device;
  RunAs(result, LinesFor(kind, device.displayName), target, [&](OperationRun& run) {
    OperationContext context = ContextOf(target);
    scan(context);
    SendDeviceChanged(target.messages, device);
    run.WriteClosingLine();
    if (!save.path.empty())
      result.saved = SaveWithinRun(run, device, save.path, save.overwrite, target.messages);
  });
  return result;
}

}  // namespace

QuickScanResult QuickScan(const QuickScanRequest& request) {
  QuickScanResult result;
  const ActionTarget& target = request.target;
  if (!target.device) return Refused(result, ActionStatus::NoTarget);
  return RunScanThenSave(result, OperationKind::QuickScan, target, request.save,
                         [&](OperationContext& context) {
                           // The reset before a rescan spares the partition being scanned.
                           RemoveQuickScanEntries(*target.device, target.partition);
                           result.found = mendora::QuickScan(context);
                         });
}

FileTypeScanResult FileTypeScan(const FileTypeScanRequest& request) {
  FileTypeScanResult result;
  const ActionTarget& target = request.target;
  if (!target.device) return Refused(result, ActionStatus::NoTarget);
  return RunScanThenSave(result, OperationKind::ScanFileType, target, request.save,
                         [&](OperationContext& context) {
                           PrepareFileTypeScan(*target.device, target.partition);
                           result.fileTypePartition = ScanFileTypes(context, request.selection, request.ends);
                         });
}

FileTypeScanResult FreeSpaceFileTypeScan(const FileTypeScanRequest& request) {
  FileTypeScanResult result;
  const ActionTarget& target = request.target;
  if (!target.device || !target.partition) return Refused(result, ActionStatus::NoTarget);
  if (const HfsFlavour f = FlavourOf(*target.partition); f != HfsFlavour::Plus && f != HfsFlavour::X)
    return Refused(result, ActionStatus::WrongFileSystem);
  return RunScanThenSave(result, OperationKind::ScanFileType, target, request.save,
                         [&](OperationContext& context) {
                           result.fileTypePartition = ScanFreeFileTypes(context, request.selection, request.ends).fileTypePartition;
                         });
}

DeepScanResult DeepScan(const DeepScanRequest& request) {
  DeepScanResult result;
  const ActionTarget& target = request.target;
  if (!target.device || !target.partition) return Refused(result, ActionStatus::NoTarget);
  if (!IsHfsFamily(*target.partition)) return Refused(result, ActionStatus::WrongFileSystem);
  DiskDevice& device = *target.device;
  const std::optional<FileTypeSelection>& selection = request.signatures;
  RunAs(result, LinesFor(OperationKind::PartitionScan, device.displayName), target,
        [&](OperationRun& run) {
          if (request.removeEarlierCopy)
            RemoveEarlierRebuiltCopy(device, *target.partition, selection.has_value());
          OperationContext context = ContextOf(target);
          ScanParameters parameters;
          parameters.savePath = request.save.path;
          if (!request.save.path.empty()) parameters.options |= kScanSave;
          DeepScanHooks hooks;
          std::optional<SignatureScan> scan;
          if (selection) {
            parameters.options |= kScanSignatures;
            const std::int64_t start = std::max<std::int64_t>(target.partition->start, 0);
            scan.emplace(context, *selection, request.ends,
                         static_cast<std::uint64_t>(start + std::max<std::int64_t>(target.partition->size, 0)));
            hooks.examineSignatures = [&scan](ByteView buffer, std::size_t length, std::uint64_t offset) {
              scan->Examine(std::span<const std::uint8_t>(buffer.data(), buffer.size()), length, offset);
            };
          }
          // The deep scan saves before its closing line, without lines of its own.
          hooks.save = [&](DiskDevice& d, const std::string& path) {
            result.saved = SaveScanInformation(d, path, target.messages, request.save.overwrite);
          };
          result.rebuilt = PartitionScan(context, parameters, hooks);
          run.WriteClosingLine();
          run.Mount([&] { SendDeviceChanged(target.messages, device); });
        });
  return result;
}

}  // namespace mendora::ops
