// The volume a content command reads: MEDIUM opened as every command opens it, and the
// partition that --partition names.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "cli/exit_status.h"
#include "cli/assembled_media.h"
#include "cli/scan_info_options.h"
#include "device/disk_device.h"

namespace mendora::cli {

struct VolumeTarget {
  DiskDevice* device = nullptr;
  PartitionEntry* partition = nullptr;
  int failureStatus = kExitFailure;  // the exit status when OpenVolumeTarget fails
};

// What a content command is told about its volume: MEDIUM or an assembled medium, and the
// partition's selector (a name, or '#N').
struct VolumeTargetOptions {
  std::string medium;
  AssembledMediumOptions assembled;
  std::string partition;
  MediumScanOptions scan;
};

// Adds MEDIUM, the assembled-medium options, --scan-info, --region and --partition to a
// command; --partition is required unless partitionHelp is given, which then describes what
// leaving it out means.
void AddVolumeTargetOptions(CLI::App* command, VolumeTargetOptions& options,
                            const char* partitionHelp = nullptr);

// Opens the medium into media, applies --scan-info and --region, and picks the partition (none
// when --partition was optional and left out); false with a message on stderr (and
// target.failureStatus set) when any of them fails. A name shared by several entries takes
// the first, with a warning.
bool OpenVolumeTarget(const VolumeTargetOptions& options, DeviceList& media, VolumeTarget& target);

}  // namespace mendora::cli
