#include "cli/scan_command_support.h"

#include <fmt/core.h>

#include <filesystem>

#include "cli/exit_status.h"
#include "cli/file_type_output.h"
#include "cli/media_output.h"
#include "device/operation/operation.h"

namespace mendora::cli {

void AddScanCommandOptions(CLI::App* command, ScanCommandOptions& options, bool partitionRequired) {
  AddVolumeTargetOptions(command, options.target,
                         partitionRequired ? nullptr
                                           : "Scan only this partition's range (a name, or '#N'); default the whole medium");
  command->add_option("--save", options.savePath, "Save the scan information to FILE.mndscn afterwards");
  command->add_flag("--force", options.force, "Let --save replace an existing file");
  command->add_flag("--json", options.json, "Print JSON instead of a table");
}

int OpenScanTarget(const ScanCommandOptions& options, DeviceList& media, DiskDevice*& device,
                   PartitionEntry*& partition) {
  std::error_code error;
  if (!options.savePath.empty() && !options.force && std::filesystem::exists(options.savePath, error)) {
    fmt::print(stderr, "mendora-cli: {} exists; --force replaces it\n", options.savePath);
    return kExitFailure;
  }
  VolumeTarget target;
  if (!OpenVolumeTarget(options.target, media, target)) return target.failureStatus;
  device = target.device;
  partition = target.partition;
  return kExitOk;
}

int ScanCommandStatus(bool ok) {
  if (CancelRequested()) return kExitCanceled;
  return ok ? kExitOk : kExitFailure;
}

std::string ScanResultText(const DiskDevice& device, bool json) {
  DeviceList one;
  one.push_back(device);
  if (json) {
    auto document = nlohmann::ordered_json::parse(MediaJson(one));
    AddFileTypeJson(document, one);
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  }
  std::string text = MediaTable(one);
  if (!device.scanState.leafNodes.empty())
    text += fmt::format("{} catalog leaf nodes found\n", device.scanState.leafNodes.size());
  return text + FileTypeText(device);
}

void ScanMapProgress::ScanMapReset(std::uint32_t cellCount) {
  cells_ = 0;
  ProgressRange(cellCount);
}

void ScanMapProgress::ScanMapCell(std::uint64_t) { ProgressPosition(++cells_); }

}  // namespace mendora::cli
