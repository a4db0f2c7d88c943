#include "cli/volume_target.h"

#include <fmt/core.h>

#include "cli/media.h"
#include "device/partition_select.h"

namespace mendora::cli {

void AddVolumeTargetOptions(CLI::App* command, VolumeTargetOptions& options,
                            const char* partitionHelp) {
  CLI::Option* medium = command->add_option("MEDIUM", options.medium, "Image file, sparse bundle folder or block device");
  AddAssembledMediumOptions(command, options.assembled, medium);
  AddMediumScanOptions(command, options.scan);
  CLI::Option* partition = command->add_option(
      "--partition", options.partition,
      partitionHelp ? partitionHelp : "The volume: a partition name, or '#N' for the N-th entry counting from 0");
  if (!partitionHelp) partition->required();
}

bool OpenVolumeTarget(const VolumeTargetOptions& options, DeviceList& media, VolumeTarget& target) {
  if (options.assembled.Given()) {
    target.device = OpenAssembledMedium(options.assembled, media).device;
    if (!target.device) return false;
  } else {
    target.device = OpenMedium(options.medium, media).device;
    if (!target.device) return false;
  }
  target.failureStatus = ApplyMediumScanOptions(options.scan, *target.device);
  if (target.failureStatus != kExitOk) return false;
  target.failureStatus = kExitFailure;
  const std::string& selector = options.partition;
  target.partition = nullptr;
  if (selector.empty()) return true;  // only where --partition is optional
  bool notUnique = false;
  target.partition = SelectPartition(*target.device, selector, &notUnique);
  if (!target.partition) {
    fmt::print(stderr, "mendora-cli: {}: no partition {}\n", target.device->displayName, selector);
    return false;
  }
  if (notUnique)
    fmt::print(stderr, "mendora-cli: warning: {}: more than one partition is named {}; using the first\n",
               target.device->displayName, selector);
  return true;
}

}  // namespace mendora::cli
